/*
 * Implements the shared UTF-8 and UTF-16 routines on top of two internal walkers. sequence_at
 * decodes one UTF-8 sequence under strict well-formedness ranges and says how many bytes to skip.
 * Because of this, validation, trimming and lossy repair step through text identically and agree
 * on where a malformed run ends. walk_utf16 pairs surrogates and flags lone ones for both the
 * conversion and the surrogate check, and append_utf8 encodes the resulting code points.
 */
#include "common/text.h"

#include <cstdint>
#include <optional>

namespace tessellane_desktop::common {
namespace {

// One UTF-8 sequence at the front of a text: its length and, when it is well
// formed, its code point. A malformed one is as long as its longest well-formed
// beginning (at least one byte), so a cut sequence is passed over as a whole;
// nothing past the end of the text is ever read.
struct Sequence {
  // One byte by default, so a bad lead byte such as 0x80 or 0xC1 is skipped on its own.
  std::size_t length = 1;
  std::optional<char32_t> code_point;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {1, lead};
  std::size_t length;
  // Only the second byte's range depends on the lead; later bytes are always 0x80..0xBF. With lead
  // 0xE0 the second byte must be 0xA0 or more, so E0 80 80 is cut after one byte.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  // Keeps the payload bits of the lead, which the continuation bytes then extend six bits at a
  // time.
  char32_t value = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  std::size_t taken = 1;
  // The loop also stops at the end of the text, so a sequence cut short there counts as malformed
  // using only the bytes present.
  for (; taken < length && i + taken < s.size(); ++taken) {
    const auto next = static_cast<unsigned char>(s[i + taken]);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    value = (value << 6) | (next & 0x3F);
  }
  // For example, E2 82 followed by 'A': the third byte fails, so taken is 2 and the pair is one
  // malformed unit while 'A' is decoded afresh.
  if (taken < length) return {taken, std::nullopt};
  return {length, value};
}

bool is_white_space(char32_t cp) {
  // Matched by code point, so NEL U+0085 and NBSP U+00A0 are recognised only in their two-byte
  // UTF-8 forms, not as raw single bytes.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

template <class Visit>
void walk_utf16(std::u16string_view units, Visit visit) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // A high surrogate then a low one form one code point: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600.
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      visit(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), true);
      ++i;
    } else if (is_high(u) || is_low(u)) {
      // A lone surrogate becomes U+FFFD and is flagged false; a high surrogate before a non-low
      // unit leaves that next unit to be read normally.
      visit(0xFFFD, false);
    } else {
      visit(u, true);
    }
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Sequence sequence = sequence_at(s, i);
    if (!sequence.code_point) return false;
    i += sequence.length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  // Malformed sequences count as non-white, so trimming stops at them from either side.
  auto white = [](const Sequence& sequence) { return sequence.code_point && is_white_space(*sequence.code_point); };
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Sequence sequence = sequence_at(text, begin);
    if (!white(sequence)) break;
    begin += sequence.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Sequence sequence = sequence_at(text, start);
    // The candidate counts only if it decodes and ends exactly at end; a stray continuation byte
    // or a cut sequence stops the trim.
    if (start + sequence.length != end || !white(sequence)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied unchanged, so repair only runs when needed.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    // Each malformed unit becomes one U+FFFD whatever its length: F0 9F 98 followed by 'x' becomes
    // U+FFFD and then 'x'.
    out += sequence.code_point ? bytes.substr(i, sequence.length) : kReplacement;
    i += sequence.length;
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  walk_utf16(units, [&](char32_t cp, bool) { append_utf8(out, cp); });
  return out;
}

std::string utf16le_bytes_to_utf8_lossy(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Each pair of bytes is read low byte first; with an odd count, the loop stops before the last
  // byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return utf16_to_utf8_lossy(units);
}

bool has_unpaired_surrogate(std::u16string_view units) {
  bool unpaired = false;
  // A single unpaired surrogate sets the flag for good, though the walk still visits every unit.
  walk_utf16(units, [&](char32_t, bool paired_or_plain) { unpaired = unpaired || !paired_or_plain; });
  return unpaired;
}

}  // namespace tessellane_desktop::common
