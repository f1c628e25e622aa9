// Fuzzes the Base64 and data URL rules. Any bytes survive encoding and
// decoding; any text the strict decoder accepts is the canonical encoding of
// what it decodes to; a data URL decodes as the Base64 after its first
// "base64," marker; and a data URL built from a file decodes to its bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "capture/image_data.h"
#include "fuzz_check.h"

using namespace tessellane_desktop::capture;
using tess_fuzz::expect;

namespace {

std::string_view as_text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string encoded = base64_encode(bytes);
  expect(encoded.size() == (size + 2) / 3 * 4, "encoded length is not four characters per three bytes", encoded);
  const auto decoded = base64_decode(encoded);
  expect(decoded.has_value(), "the decoder refuses the encoder's text", encoded);
  expect(as_text(*decoded) == text, "bytes change through encode and decode", text, as_text(*decoded));

  const auto from_text = base64_decode(text);
  if (from_text) expect(base64_encode(*from_text) == text, "accepted Base64 is not canonical", text, base64_encode(*from_text));

  const auto from_url = decode_data_url(text);
  const auto marker = text.find("base64,");
  if (marker == std::string_view::npos) {
    expect(!from_url, "a text without the marker decodes", text);
  } else {
    const auto expected = base64_decode(text.substr(marker + 7));
    expect(from_url.has_value() == expected.has_value() && (!from_url || *from_url == *expected),
           "data URL disagrees with the Base64 after its first marker", text);
  }

  // The file name picks the MIME type; the bytes come back whatever it is.
  static const std::filesystem::path kFiles[] = {"shot.png", "Shot.PNG", "shot.jpg", "png", ".png", "a/b.pNg", ""};
  const auto& file = kFiles[size % std::size(kFiles)];
  const std::string url = image_data_url(bytes, file);
  const std::string prefix = "data:" + std::string(image_mime_type(file)) + ";base64,";
  expect(url == prefix + encoded, "data URL is not the prefix and the Base64", url, prefix + encoded);
  const auto round_trip = decode_data_url(url);
  expect(round_trip && as_text(*round_trip) == text, "a built data URL does not decode to its bytes", url);
  return 0;
}
