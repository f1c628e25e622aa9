/*
 * Turns the raw host text of a URL into its serialised host, or nullopt when the text is not a
 * valid host. parse picks the route. Bracketed text goes through parse_ipv6 and serialise_ipv6.
 * Opaque hosts are checked and percent-encoded byte by byte. Other hosts are percent-decoded when
 * needed and mapped to ASCII by domain_to_ascii, which lowercases them or uses ICU's UTS #46
 * processor for non-ASCII or "xn--" labels; they are then reparsed as IPv4 when their last label
 * looks numeric. The ICU processor is created on first use and shared by every later call.
 */
#include "shell/url_host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <utility>

namespace tessellane_desktop::shell::url_host {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned hex_value(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  // Letters only reach here after is_ascii_hex has accepted them; OR-ing 0x20 folds 'A'..'F' onto
  // 'a'..'f', so 'C' gives 12.
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Code points that may never appear in any host; opaque hosts are checked against this set alone.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject all C0 controls, '%' and DEL, so a '%' left after decoding (for instance
// from "%2541", which decodes to "%41") makes the host fail.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv6 ----------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // The pieces fill address from left to right. compress records the piece index just after a
  // "::", and that "::" itself reserves one zero piece, so it always stands for at least one zero
  // group.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // at() yields '\0' past the end, so the lookahead below needs no bounds checks.
  auto at = [&](std::size_t i) -> char { return i < n ? in[i] : '\0'; };

  // A leading ':' must be part of "::"; for "::1" this sets compress to 1 and continues at the
  // '1'.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    // A ninth piece, or any text after eight full pieces, fails here.
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      // The first ':' of a "::" was already consumed after the previous piece, so reaching this
      // ':' means a "::", and a second one fails.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make a piece; a fifth is left unread and then fails below, because
    // it is neither ':' nor the end.
    while (length < 4 && p < n && is_ascii_hex(in[p])) {
      value = value * 16 + hex_value(in[p]);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      // Two pieces must remain free to hold the four numbers.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        int ipv4_piece = -1;
        while (p < n && is_ascii_digit(in[p])) {
          const int digit = in[p] - '0';
          // A number may not have a leading zero: "01" fails, while a lone "0" is allowed.
          if (ipv4_piece == -1) ipv4_piece = digit;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + digit;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one 16-bit piece: 1 then 2 give 0x0102. piece advances after the
        // second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // Fewer than four numbers fail; any text after the fourth has already failed in the loop
      // above.
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // After a piece only ':' or the end may follow, and a ':' may not end the text, so "1:" fails.
    // For "1::" the second ':' is taken by the ':' branch on the next turn.
    if (at(p) == ':') {
      ++p;
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end of the array, last one first. For "1::2",
    // compress is 2 and piece is 3, so the 2 in address[2] swaps with the zero in address[7],
    // giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  // Starting best_len at 1 and testing with a strict '>' is what gives the "two or more" and the
  // "first" in the rule above.
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the run is maximal, so the first non-zero piece ends
    // it.
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    // At the run, the previous piece has already written its ':', so one more ':' makes "::"; at
    // index 0 both colons are written. [1,0,0,0,0,0,0,2] gives "[1::2]".
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[static_cast<std::size_t>(i)];
    bool started = false;
    // Writes hex digits without leading zeros; shift 0 always writes, so a zero piece outside the
    // run prints "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- IPv4 ----------------------------------------------------------------------

// One dot-separated number: decimal, 0x-hex or 0-octal. Values beyond 2^32 are
// clamped (they fail the range checks all the same).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part, as in "1..2", fails here.
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare "0x" leaves no digits and parses as 0. A lone "0" stays decimal, because octal needs at
  // least two characters.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : in) {
    unsigned d;
    // A digit outside the radix fails the whole part, so "08" (octal) and "1a" (decimal) are not
    // numbers.
    if (radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < static_cast<char>('0' + radix))) {
      d = hex_value(c);
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Clamping at 2^40 keeps value * 16 far inside 64 bits, however many digits follow.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Decides whether a domain is treated as IPv4. After one trailing dot is dropped, the last label
// must be all decimal digits, or "0x" followed by hex digits (possibly none). "example.com" is not
// treated as IPv4; "a.08" is, and then fails in parse_ipv4 because 08 is not valid octal.
bool ends_in_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  const std::size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_ascii_hex(c)) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);  // one trailing dot is allowed
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = in.find('.', start);
    const std::string_view part = in.substr(start, dot == std::string_view::npos ? in.npos : dot - start);
    // A fifth part fails before it is parsed, so "1.2.3.4.5" is rejected.
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last names one byte. The last part fills all the remaining bytes, so with
  // count parts it must be below 2^(8*(5-count)): 2^32 for one part, 2^8 for four.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// --- domains -------------------------------------------------------------------

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded. Any other '%' is kept, and the host then
    // fails in domain_to_ascii.
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// ICU's UTS #46 processor, configured as the URL standard's domain-to-ASCII
// asks: non-transitional, CheckBidi and CheckJoiners on, STD3 rules off. ICU
// always checks hyphens and DNS lengths; those errors are ignored below.
const UIDNA* uts46() {
  // The function-local static is initialised only once. A failed open stays nullptr for the life
  // of the process, so every later domain that needs IDNA fails.
  static const UIDNA* idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &error);
    return U_SUCCESS(error) ? made : nullptr;
  }();
  return idna;
}

// Empty labels are tolerated along with the hyphen and length errors named above; any other error
// bit fails the domain.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Only a non-ASCII byte, or a label beginning "xn--" in any case, needs the ICU pass:
// "XN--abc.com" does, "example.com" does not.
bool needs_idna(std::string_view domain) {
  for (unsigned char c : domain) {
    if (c >= 0x80) return true;
  }
  // ASCII labels starting "xn--" must be checked as Punycode.
  for (std::size_t start = 0; start < domain.size();) {
    if (domain.size() - start >= 4 && (domain[start] | 0x20) == 'x' &&
        (domain[start + 1] | 0x20) == 'n' && domain[start + 2] == '-' && domain[start + 3] == '-') {
      return true;
    }
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

std::optional<std::string> domain_to_ascii(std::string domain) {
  if (!needs_idna(domain)) {
    // For ASCII without Punycode labels UTS #46 mapping is lowercasing.
    for (char& c : domain) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    // This is a first guess at the output size. On overflow ICU reports the length it needs, and
    // the single retry uses that length; a second overflow reaches U_FAILURE and the domain fails.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      UErrorCode error = U_ZERO_ERROR;
      const int32_t length =
          uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &error);
      if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.assign(static_cast<std::size_t>(length) + 1, '\0');
        continue;
      }
      if (U_FAILURE(error) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
      out.resize(static_cast<std::size_t>(length));
      break;
    }
    domain = std::move(out);
  }
  // An empty domain fails here, and this also covers empty host input.
  if (domain.empty()) return std::nullopt;
  for (unsigned char c : domain) {
    if (is_forbidden_domain(c)) return std::nullopt;
  }
  return domain;
}

}  // namespace

std::optional<std::string> parse(std::string_view input, bool opaque) {
  // Bracketed text must end with ']' and holds an IPv6 address; "[" and "[]" both fail.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  // Opaque hosts keep printable ASCII, '%' included, and percent-encode every other byte in
  // uppercase hex. The forbidden-host check runs first, so the controls in that set fail instead
  // of being encoded.
  if (opaque) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(input.size());
    for (unsigned char c : input) {
      if (is_forbidden_host(c)) return std::nullopt;
      if (c < 0x20 || c > 0x7E) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  // Plain ASCII hosts, the usual case, need no decoding or IDNA pass.
  std::string plain;
  plain.reserve(input.size());
  // Any '%' or non-ASCII byte abandons the copy and leaves plain empty, which selects
  // percent_decode(input) below. Empty input takes that route too and then fails in
  // domain_to_ascii.
  for (char c : input) {
    if (c == '%' || static_cast<unsigned char>(c) >= 0x80) {
      plain.clear();
      break;
    }
    plain += c;
  }
  auto ascii = domain_to_ascii(plain.empty() ? percent_decode(input) : std::move(plain));
  if (!ascii) return std::nullopt;
  // A numeric-looking last label commits the host to IPv4: if parse_ipv4 fails, the whole host
  // fails rather than being kept as a domain.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tessellane_desktop::shell::url_host
