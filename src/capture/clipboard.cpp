#include "capture/clipboard.h"

#include <algorithm>
#include <array>

namespace tessellane_desktop::capture {

std::optional<ImageFormat> sniff_image_format(std::span<const unsigned char> bytes) {
  constexpr std::array<unsigned char, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr std::array<unsigned char, 3> kJpeg = {0xFF, 0xD8, 0xFF};
  auto starts_with = [&](std::span<const unsigned char> signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
  };
  if (starts_with(kPng)) return ImageFormat::Png;
  if (starts_with(kJpeg)) return ImageFormat::Jpeg;
  // "BM" and room for the file header (14 bytes) and the smallest info header.
  if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') return ImageFormat::Bmp;
  return std::nullopt;
}

bool copy_image_to_clipboard(const shell::AppHandle& app, std::span<const unsigned char> bytes) {
  // The clipboard decodes the image itself; data of any other kind never
  // reaches it, so the clipboard keeps what it held.
  if (!sniff_image_format(bytes)) return false;
  return app.write_clipboard_image(bytes).ok();
}

}  // namespace tessellane_desktop::capture
