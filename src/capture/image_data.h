#pragma once
// Capture bytes as the pages carry them: image data URLs with standard
// padded Base64 (RFC 4648 section 4), built from files and taken apart again.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace tessellane_desktop::capture {

// The largest capture file the program reads: well above any real screenshot
// (an 8K PNG of a busy screen is some 40 MB); a larger file is not inlined,
// copied or opened.
inline constexpr std::size_t kMaxCaptureBytes = 64u << 20;

// A capture file's whole content: a regular file of at most kMaxCaptureBytes,
// read without waiting on what is not one. A file that cannot be read for
// another reason than being gone (deleted by the user) is said on standard
// error too: its card or editor shows nothing.
shell::Result<std::vector<unsigned char>> read_capture_file(const std::filesystem::path& file);

// Standard padded Base64 without line breaks.
std::string base64_encode(std::span<const unsigned char> bytes);

// Strict standard Base64: a multiple of four characters, "=" only as the
// last one or two, nothing outside the alphabet (no white space, no "-" or
// "_"), and zero bits where the last character carries more than the data.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// "image/png" when the file name's extension is "png" in any letter case,
// "image/jpeg" otherwise (no extension included).
std::string_view image_mime_type(const std::filesystem::path& file);

// "data:" + MIME type + ";base64," + the Base64 of the bytes as stored.
std::string image_data_url(std::span<const unsigned char> bytes, const std::filesystem::path& file);

// The bytes after the first "base64," anywhere in the text, decoded strictly;
// what stands before the marker is not examined. An empty remainder is empty
// data. Nothing without the marker or with bad Base64.
std::optional<std::vector<unsigned char>> decode_data_url(std::string_view text);

}  // namespace tessellane_desktop::capture
