#pragma once
// The few Unicode rules the backend-mode file and the registry walk need.
#include <string>
#include <string_view>

namespace tessellane_desktop::backend {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends of
// the text. Malformed UTF-8 counts as no white space (and is never read past).
std::string_view trim_white_space(std::string_view text);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// Little-endian UTF-16 bytes to UTF-8; an odd last byte is ignored.
std::string utf16le_bytes_to_utf8_lossy(std::string_view bytes);
// Whether the code units hold an unpaired surrogate.
bool has_unpaired_surrogate(std::u16string_view units);

}  // namespace tessellane_desktop::backend
