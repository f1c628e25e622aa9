/*
 * Converts capture bytes to and from Base64 and wraps them in image data URLs for the editor page.
 * encode_into writes straight into the space that encoded_size reserves, either in a fresh string
 * or after the "data:<type>;base64," prefix. Decoding is strict: it accepts only text whose length
 * is a multiple of four, with every character in the alphabet, padding only at the end and no
 * leftover bits. read_capture_file loads a file under the size limit and reports every failure
 * except a missing file.
 */
#include "capture/image_data.h"

#include <array>
#include <cstdint>

#include "common/report.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  // Every byte starts out invalid, so '=', white space and any byte outside the alphabet fail
  // decoding; the loop then maps each alphabet character to its 6-bit index.
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

// Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
constexpr std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the Base64 of `bytes` at `o`, which has room for encoded_size().
void encode_into(std::span<const unsigned char> bytes, char* o) {
  const unsigned char* p = bytes.data();
  const unsigned char* whole_end = p + bytes.size() / 3 * 3;
  for (; p != whole_end; p += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  // One or two leftover bytes still fill a whole group of four, with '=' in place of the
  // characters that carry no data bits.
  switch (bytes.size() % 3) {
    case 1: {
      const std::uint32_t v = std::uint32_t{p[0]} << 16;
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = '=';
      o[3] = '=';
      break;
    }
    case 2: {
      const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8);
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = kAlphabet[(v >> 6) & 63];
      o[3] = '=';
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  encode_into(bytes, out.data());
  return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<unsigned char>();
  // Padding counts only at the end; a '=' anywhere else decodes as invalid below.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::size_t full_groups = text.size() / 4 - (padding ? 1 : 0);
  // Three bytes per group, less the padding: an 8-character text ending in one '=' gives 8 / 4 * 3
  // - 1 = 5 bytes.
  std::vector<unsigned char> out(text.size() / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char* o = out.data();
  for (std::size_t g = 0; g < full_groups; ++g, in += 4, o += 3) {
    const std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
    // One test for the four: an invalid entry has its top bits set.
    if ((a | b | c | d) & 0xC0) return std::nullopt;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  if (padding) {
    const std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]];
    if ((a | b) & 0xC0) return std::nullopt;
    if (padding == 2) {
      if (b & 0x0F) return std::nullopt;  // bits beyond the one data byte
      o[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
    } else {
      const std::uint8_t c = kDecode[in[2]];
      if ((c & 0xC0) || (c & 0x03)) return std::nullopt;  // bits beyond the two data bytes
      o[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
      o[1] = static_cast<unsigned char>((b << 4) | (c >> 2));
    }
  }
  return out;
}

shell::Result<std::vector<unsigned char>> read_capture_file(const std::filesystem::path& file) {
  // Screenshot folders may hold links to the images: they are followed.
  auto bytes = platform::read_file(file, kMaxCaptureBytes);
  // A missing file is left unreported, but every failure is still returned to the caller.
  if (!bytes && !common::is_missing(bytes.error())) common::report_dropped("a capture is not shown", bytes.error());
  return bytes;
}

std::string_view image_mime_type(const std::filesystem::path& file) {
  // The name must outlive the view: filename() hands out a temporary.
  const std::filesystem::path file_name = file.filename();
  const std::string_view name = file_name.native();
  const auto dot = name.rfind('.');
  // Only a three-letter extension can match: "shot.PNG" is image/png, while "shot.jpeg", a name
  // with no dot and ".png" (dot at 0) all fall back to image/jpeg.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != 3) return "image/jpeg";
  const std::string_view extension = name.substr(dot + 1);
  for (std::size_t i = 0; i < 3; ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "png"[i]) return "image/jpeg";
  }
  return "image/png";
}

std::string image_data_url(std::span<const unsigned char> bytes, const std::filesystem::path& file) {
  const std::string_view mime = image_mime_type(file);
  std::string url = "data:";
  url += mime;
  url += ";base64,";
  // The Base64 is encoded in place after the prefix, so the encoded text is never copied.
  const std::size_t prefix = url.size();
  url.resize(prefix + encoded_size(bytes.size()));
  encode_into(bytes, url.data() + prefix);
  return url;
}

std::optional<std::vector<unsigned char>> decode_data_url(std::string_view text) {
  constexpr std::string_view kMarker = "base64,";
  // Nothing before the first "base64," is checked, so any media type, or a text without "data:",
  // is accepted.
  const auto marker = text.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  return base64_decode(text.substr(marker + kMarker.size()));
}

}  // namespace tessellane_desktop::capture
