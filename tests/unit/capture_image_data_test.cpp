// Image data URLs, strict Base64 and the copy and save answers.
#include <gtest/gtest.h>

#include <random>

#include "capture/image_data.h"
#include "capture/save_result.h"

namespace tessellane_desktop::capture {
namespace {

// Copies each character into an unsigned-char vector, so expected decodes compare byte for byte
// with what the decoder returns; an empty view gives an empty vector.
std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // RFC 4648 test vectors.
  EXPECT_EQ(base64_encode(bytes_of("")), "");
  // One byte is 8 bits, which fill one 6-bit character and 2 bits of a second, so the group ends
  // with two "=" signs; two bytes need one "=", and six bytes fill two whole groups with none.
  EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
  EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(bytes_of("foobar")), "Zm9vYmFy");

  // The fixed seed gives the same bytes on every run, so a failing length fails again the same
  // way.
  std::mt19937 random(7);
  // Lengths 0 to 69 cover every remainder of division by 3, and so every padding case, many times
  // over.
  for (std::size_t length = 0; length < 70; ++length) {
    std::vector<unsigned char> data(length);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    const auto text = base64_encode(data);
    // Every encoding is whole 4-character groups, padding included: 1 byte gives 4 characters, 4
    // bytes give 8.
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), data) << length;
  }
  // All 256 byte values in order, so every 6-bit value, and with it every alphabet character, is
  // produced and read back.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(DecodeDataUrl, AcceptsOnlyStrictBase64AfterTheMarker) {
  // Eight characters with two pads decode to exactly four bytes.
  EXPECT_EQ(decode_data_url("data:image/png;base64,Zm9vYg=="), bytes_of("foob"));
  // Whatever stands before the marker is not examined.
  EXPECT_EQ(decode_data_url("anything at all base64,Zm8="), bytes_of("fo"));
  // An empty payload after the marker is a valid, empty result, told apart from refusal, which is
  // nullopt.
  EXPECT_EQ(decode_data_url("data:image/png;base64,"), std::vector<unsigned char>());
  // The first marker counts: the text after it must itself be Base64.
  EXPECT_EQ(decode_data_url("base64,base64,Zg=="), std::nullopt);

  // Every entry must be refused; streaming the string names the case that was accepted.
  for (const char* bad : {
           "data:image/png,Zm9v",              // no marker
           "data:image/png;BASE64,Zm9v",       // marker is case-sensitive
           "data:image/png;base64,Zm9vYg",     // padding left off
           "data:image/png;base64,Zm9v\nYmFy",  // line break
           "data:image/png;base64,Zm9v YmFy",  // blank
           "data:image/png;base64,Zm9-",       // URL-safe alphabet
           "data:image/png;base64,Zm9_",
           "data:image/png;base64,Zg=v",       // "=" inside
           "data:image/png;base64,Zg==Zg==",   // "=" before the end
           "data:image/png;base64,Z===",
           "data:image/png;base64,====",
           "data:image/png;base64,Zh==",       // non-zero bits beyond the data
           "data:image/png;base64,Zm9=",
           "data:image/png;base64,Zm9v\xC3\xA9"}) {
    EXPECT_EQ(decode_data_url(bad), std::nullopt) << bad;
  }
}

// Only a final ".png" extension, in any letter case, selects PNG; every other name falls back to
// JPEG.
TEST(ImageDataUrl, MimeTypeFollowsThePngExtensionInAnyCase) {
  const auto five = bytes_of("abcde");
  // Five bytes make one full group and a two-byte tail, hence "YWJjZGU=" with one pad.
  EXPECT_EQ(image_data_url(five, "/shots/shot.jpg"), "data:image/jpeg;base64,YWJjZGU=");
  struct Case {
    const char* file;
    std::string_view mime;
  };
  // A name that is only ".png", "png" in a folder name, and ".pngx" all stay JPEG.
  const Case cases[] = {{"shot.PNG", "image/png"},  {"shot.png", "image/png"},  {"a.b.Png", "image/png"},
                        {"shot.jpeg", "image/jpeg"}, {"shot", "image/jpeg"},     {".png", "image/jpeg"},
                        {"shot.gif", "image/jpeg"},  {"shot.pngx", "image/jpeg"}, {"dir.png/shot", "image/jpeg"},
                        // Names past the short-string buffer, where a dangling view showed.
                        {"0123456789ab.png", "image/png"}, {"/shots/0123456789abcdef.png", "image/png"},
                        {"/shots/Captura 2026-12-14 10.11.12.PNG", "image/png"}};
  for (const auto& c : cases) {
    EXPECT_EQ(image_mime_type(c.file), c.mime) << c.file;
    // The data URL's prefix must carry the same MIME type that image_mime_type returns for the
    // name.
    EXPECT_TRUE(image_data_url(five, c.file).starts_with("data:" + std::string(c.mime) + ";base64,")) << c.file;
  }
  // The built URL passes the strict decoder and gives back the original five bytes.
  EXPECT_EQ(decode_data_url(image_data_url(five, "shot.png")), five);
}

// The "path" member appears only when a path is given; "ok" alone otherwise, whatever its value.
TEST(SerializeSaveResult, CompactWithTheEscapedPathOnlyAfterASave) {
  EXPECT_EQ(serialize_save_result({false, std::nullopt}), R"({"ok":false})");
  EXPECT_EQ(serialize_save_result({true, std::nullopt}), R"({"ok":true})");
  // Backslashes and quotes in the path are escaped for JSON.
  EXPECT_EQ(serialize_save_result({true, std::filesystem::path("C:\\Users\\ana\\Capturas\\a \"b\".png")}),
            R"({"ok":true,"path":"C:\\Users\\ana\\Capturas\\a \"b\".png"})");
  // The valid two-byte UTF-8 letter passes through, while the stray 0xFF byte becomes U+FFFD,
  // written as EF BF BD.
  EXPECT_EQ(serialize_save_result({true, std::filesystem::path("/tmp/Im\xC3\xA1gen\xFF.png")}),
            "{\"ok\":true,\"path\":\"/tmp/Im\xC3\xA1gen\xEF\xBF\xBD.png\"}");
}

}  // namespace
}  // namespace tessellane_desktop::capture
