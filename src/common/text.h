#pragma once
// The Unicode rules the subsystems share: UTF-8 validity and repair, the
// White_Space trim, and UTF-16 (registry text) to UTF-8.
#include <string>
#include <string_view>

namespace tessellane_desktop::common {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends of
// the text. Malformed UTF-8 counts as no white space (and is never read past).
std::string_view trim_white_space(std::string_view text);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD (its maximal
// valid prefix replaced once).
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// Little-endian UTF-16 bytes to UTF-8; an odd last byte is ignored.
std::string utf16le_bytes_to_utf8_lossy(std::string_view bytes);
// Whether the code units hold an unpaired surrogate.
bool has_unpaired_surrogate(std::u16string_view units);

}  // namespace tessellane_desktop::common
