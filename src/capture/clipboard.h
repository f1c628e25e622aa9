#pragma once
// Putting a capture on the clipboard as an image.
#include <optional>
#include <span>

#include "shell/app.h"

namespace tessellane_desktop::capture {

enum class ImageFormat { Png, Bmp, Jpeg };

// The image format by the data's signature (never by a file name).
std::optional<ImageFormat> sniff_image_format(std::span<const unsigned char> bytes);

// Offers encoded PNG, BMP or JPEG data on the clipboard as an image (PNG,
// then bitmap). Other data and damaged data (cut short, a PNG chunk whose CRC
// fails, a JPEG without its end marker, a BMP holding less pixel data than its
// header promises) never reach the clipboard, which keeps what it held: false,
// as for a clipboard failure.
bool copy_image_to_clipboard(const shell::AppHandle& app, std::span<const unsigned char> bytes);

}  // namespace tessellane_desktop::capture
