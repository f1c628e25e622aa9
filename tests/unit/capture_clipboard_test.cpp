// What the clipboard image copy lets through: whole PNG, JPEG and BMP data.
// Other data and damaged data leave the clipboard as it was.
#include <gtest/gtest.h>

#include <string>

#include "capture/clipboard.h"
#include "support/capture_desktop.h"
#include "support/test_app.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::image_bytes;

std::string cut(std::string bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}
std::string cut_at(const std::string& bytes, double share) {
  return cut(bytes, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
}
std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

TEST(ClipboardImageCopy, OnlyWholeImagesReachTheClipboard) {
  const std::string png = image_bytes(test_support::kPngBase64);
  const std::string jpeg = image_bytes(test_support::kJpegBase64);
  const std::string bmp = image_bytes(test_support::kBmpBase64);
  // A JPEG that carries a whole JPEG as its thumbnail (an APP1 segment): the
  // thumbnail's end marker is not the image's.
  const std::size_t segment = jpeg.size() + 2;
  const std::string with_thumbnail = jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(segment >> 8) +
                                     static_cast<char>(segment & 0xFF) + jpeg + jpeg.substr(2);

  struct Case {
    std::string name, data;
    bool whole;
  };
  const Case cases[] = {
      {"PNG", png, true},
      // Decoders stop at IEND and some tools append their own data after it:
      // the image itself is whole.
      {"PNG with bytes after IEND", png + "trailer", true},
      {"PNG cut at 30 %", cut_at(png, 0.3), false},
      {"PNG cut at 60 %", cut_at(png, 0.6), false},
      {"PNG cut at 95 %", cut_at(png, 0.95), false},
      {"PNG without IEND", cut(png, png.size() - 12), false},
      {"PNG with a flipped CRC byte", flipped(png, 29), false},
      {"PNG with a flipped bit in its image data", flipped(png, 60), false},
      {"PNG signature alone", cut(png, 8), false},
      {"JPEG", jpeg, true},
      {"JPEG with bytes after its end marker", jpeg + "trailer", true},
      {"JPEG cut at 30 %", cut_at(jpeg, 0.3), false},
      {"JPEG cut at 60 %", cut_at(jpeg, 0.6), false},
      {"JPEG cut at 95 %", cut_at(jpeg, 0.95), false},
      {"JPEG without its end marker", cut(jpeg, jpeg.size() - 2), false},
      {"JPEG with a thumbnail", with_thumbnail, true},
      {"JPEG cut right after its thumbnail", cut(with_thumbnail, 6 + jpeg.size()), false},
      {"JPEG with a thumbnail, cut in its scan", cut(with_thumbnail, with_thumbnail.size() - 3), false},
      {"BMP", bmp, true},
      {"BMP one pixel row short", cut(bmp, bmp.size() - 8), false},
      {"BMP cut in its info header", cut_at(bmp, 0.6), false},
      {"text", "just some text", false},
  };

  test_support::TestApp t;
  std::size_t copies = 0;
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.data.data());
    EXPECT_EQ(copy_image_to_clipboard(t.app(), {data, c.data.size()}), c.whole) << c.name;
    copies += c.whole ? 1 : 0;
    const auto clipboard = t.desktop().clipboard_images();
    ASSERT_EQ(clipboard.size(), copies) << c.name;
    if (c.whole) {
      EXPECT_EQ(std::string(clipboard.back().begin(), clipboard.back().end()), c.data) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessellane_desktop::capture
