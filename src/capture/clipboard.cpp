#include "capture/clipboard.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tessellane_desktop::capture {

namespace {

std::uint32_t big_endian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t little_endian32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint16_t little_endian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }

// Every chunk complete and as written (its CRC holds), IHDR first, image
// data before IEND. What follows IEND is not part of the image: decoders stop
// there, and some tools append their own data.
bool png_is_whole(std::span<const unsigned char> bytes) {
  std::size_t at = 8;  // past the signature
  bool first = true;
  bool has_data = false;
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = big_endian32(&bytes[at]);
    if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) return false;
    const unsigned char* type = &bytes[at + 4];
    if (crc32_z(crc32_z(0, nullptr, 0), type, length + 4) != big_endian32(type + 4 + length)) return false;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (first != (name == "IHDR")) return false;
    first = false;
    if (name == "IDAT") has_data = true;
    if (name == "IEND") return has_data;
    at += 12 + std::size_t{length};
  }
  return false;
}

// Walks the marker segments by their lengths (so an embedded thumbnail's own
// end marker stays inside its segment) and the entropy-coded data of each
// scan up to the next marker, until the end-of-image marker after a scan.
// Stray bytes between segments are skipped, as the decoder skips them; what
// follows the end marker is not part of the image.
bool jpeg_is_whole(std::span<const unsigned char> bytes) {
  const auto end = bytes.end();
  auto at = bytes.begin() + 2;  // past the start-of-image marker
  bool scanned = false;
  for (;;) {
    at = std::find(at, end, 0xFF);
    at = std::find_if(at, end, [](unsigned char b) { return b != 0xFF; });
    if (at == end) return false;
    const unsigned char marker = *at++;
    if (marker == 0xD9) return scanned;
    if (marker == 0xD8) return false;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (end - at < 2) return false;
    const std::ptrdiff_t length = at[0] << 8 | at[1];
    if (length < 2 || length > end - at) return false;
    at += length;
    if (marker != 0xDA) continue;
    scanned = true;
    // In entropy-coded data 0xFF is followed by a stuffed 0x00 or a restart
    // marker; anything else is the next marker.
    for (;;) {
      at = std::find(at, end, 0xFF);
      if (end - at < 2) return false;
      const unsigned char next = at[1];
      if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
      at += next == 0xFF ? 1 : 2;
    }
  }
}

// The pixel data that the headers promise lies within the data.
bool bmp_is_whole(std::span<const unsigned char> bytes) {
  const std::size_t size = bytes.size();  // at least 26 (the signature check)
  const std::uint32_t offset = little_endian32(&bytes[10]);
  const std::uint32_t header = little_endian32(&bytes[14]);
  std::uint64_t width = 0, height = 0, bits = 0;
  std::uint32_t compression = 0, image_size = 0;
  if (header == 12) {  // OS/2 core header: 16-bit sizes
    width = little_endian16(&bytes[18]);
    height = little_endian16(&bytes[20]);
    bits = little_endian16(&bytes[24]);
  } else {
    if (header < 16 || header > size - 14) return false;
    width = std::llabs(static_cast<std::int32_t>(little_endian32(&bytes[18])));
    height = std::llabs(static_cast<std::int32_t>(little_endian32(&bytes[22])));
    bits = little_endian16(&bytes[28]);
    if (header >= 40) {
      compression = little_endian32(&bytes[30]);
      image_size = little_endian32(&bytes[34]);
    }
  }
  if (offset > size) return false;
  const std::uint64_t room = size - offset;
  // Uncompressed rows (plain or with bit fields) are padded to four bytes;
  // compressed data is as long as the header says.
  if (compression == 0 || compression == 3 || compression == 6) {
    const std::uint64_t row = (width * bits + 31) / 32 * 4;
    return row == 0 || height <= room / row;
  }
  return image_size <= room;
}

bool is_image_whole(ImageFormat format, std::span<const unsigned char> bytes) {
  switch (format) {
    case ImageFormat::Png: return png_is_whole(bytes);
    case ImageFormat::Jpeg: return jpeg_is_whole(bytes);
    case ImageFormat::Bmp: return bmp_is_whole(bytes);
  }
  return false;
}

}  // namespace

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
  // The clipboard decodes the image itself, but its decoder paints what is
  // missing from cut data grey and reports nothing: only data of a known
  // kind that is whole reaches it, so the clipboard otherwise keeps what it held.
  const auto format = sniff_image_format(bytes);
  if (!format || !is_image_whole(*format, bytes)) return false;
  return app.write_clipboard_image(bytes).ok();
}

}  // namespace tessellane_desktop::capture
