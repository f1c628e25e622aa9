/*
 * Parses URL text into a Url by running a WHATWG-style state machine over the cleaned input and
 * building a Record of parts. An optional base URL is read in place as BaseParts. serialise writes
 * the Record into one href string and keeps 32-bit offsets of each part boundary, which every
 * getter slices from; parts_of reverses this so a parsed Url can serve as a base. Percent-encoding
 * uses one 256-entry table whose bits mark the encode sets, and host text goes to url_host::parse.
 */
#include "shell/url.h"

#include <array>
#include <charconv>

#include "shell/url_host.h"

namespace tessellane_desktop::shell {
namespace {

// --- percent-encode sets, one bit each, over bytes ----------------------------

enum EncodeSet : std::uint8_t {
  // One bit per set lets one table byte answer membership in all six. Below, userinfo contains
  // path, path and the special query set contain the query set, and every set contains the control
  // bytes.
  kC0Control = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

// Built at compile time. Bytes below 0x20 or above 0x7E, which includes every non-ASCII byte, are
// in every set, so UTF-8 text is always escaped byte by byte.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const bool c0 = c < 0x20 || c > 0x7E;
    const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    table[c] = static_cast<std::uint8_t>((c0 ? kC0Control : 0) | (fragment ? kFragmentSet : 0) |
                                         (query ? kQuerySet : 0) |
                                         (special_query ? kSpecialQuerySet : 0) |
                                         (path ? kPathSet : 0) | (userinfo ? kUserinfoSet : 0));
  }
  return table;
}
constexpr auto kEncodeTable = make_encode_table();

void append_encoded(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  // Escapes with uppercase hex: a space under kPathSet becomes "%20" and the byte 0xC3 becomes
  // "%C3".
  if (kEncodeTable[c] & set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escaped, 3);
  } else {
    out += ch;
  }
}

// Copies runs that need no escaping in one append.
void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  // run is the start of the pending stretch that needs no escaping, and each escaped byte flushes
  // it first. For example, "a b" under kPathSet appends "a", then "%20", and the trailing "b" is
  // appended after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (kEncodeTable[static_cast<unsigned char>(in[i])] & set) {
      out.append(in.data() + run, i - run);
      append_encoded(out, in[i], set);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

// --- schemes -------------------------------------------------------------------

// The special schemes and their default ports (-1: none).
int special_default_port(std::string_view scheme) {
  // Switching on the length first limits each call to at most two comparisons. -2 means not
  // special, which keeps it apart from file's -1.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? 80 : -2;
    case 3:
      return scheme == "ftp" ? 21 : scheme == "wss" ? 443 : -2;
    case 4:
      return scheme == "http" ? 80 : scheme == "file" ? -1 : -2;
    case 5:
      return scheme == "https" ? 443 : -2;
    default:
      return -2;
  }
}
// file counts as special even though it has no default port.
bool scheme_is_special(std::string_view scheme) { return special_default_port(scheme) != -2; }

// Setting bit 5 folds 'A'..'Z' onto 'a'..'z', and no other byte lands in that range.
bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Lets the scanning states skip ordinary characters in bulk.
bool is_delimiter(char c, std::string_view delimiters) {
  return delimiters.find(c) != std::string_view::npos;
}

// Accepts '|' as well as ':' after the letter, as in "c|"; the normalized form needs ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// True for "c:", "c:/x" and "c|?q"; false for "c:x" and "cd:".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Path segments that mean "this" and "parent": ".", "%2e", "..", ".%2E"...
bool is_single_dot(std::string_view s) {
  // The third character is compared case-insensitively, so "%2E" counts as well.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
// Lengths 4 and 6 cover the mixed forms ".%2e", "%2e." and "%2e%2e".
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot(s.substr(1))) || (is_single_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default:
      return false;
  }
}

// Returns the text between the first character and the next '/': "/c:/x" gives "c:", "/a" gives
// "a", and "" gives empty.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// When the source holds nothing, the target is cleared rather than set to an empty string.
void assign(std::optional<std::string>& to, std::optional<std::string_view> from) {
  if (from) to.emplace(*from);
  else to.reset();
}

// The base URL's parts, viewed in place in its serialisation.
struct BaseParts {
  // These views borrow from the base Url's href_, which must outlive the parse that reads them.
  std::string_view scheme, username, password, path;
  std::optional<std::string_view> host, query;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
};

// The parsed parts before serialisation. The path of a hierarchical URL is
// kept serialised ("/a/b"), one '/' before each segment; an opaque path is
// kept as it is.
struct Record {
  std::string scheme;
  std::string username, password;
  // A host that is present, even when empty, means the URL has an authority and is serialised with
  // "//".
  std::optional<std::string> host;
  // Empty when the URL gives no port or when the port equals the scheme's default.
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query, fragment;
  // Set by set_scheme, or directly by the Scheme state once the ':' is read.
  bool is_special = false;

  bool special() const { return is_special; }
  void set_scheme(std::string_view s) {
    scheme = s;
    is_special = scheme_is_special(s);
  }

  // An absent base host leaves this URL's host absent too.
  void take_authority(const BaseParts& base) {
    username = base.username;
    password = base.password;
    assign(host, base.host);
    port = base.port;
  }

  // Drops the last segment together with its '/': "/a/b" becomes "/a" and "/a" becomes "". A file
  // path that holds only a normalized drive letter, such as "/c:", keeps it.
  void shorten_path() {
    if (path.empty()) return;
    const std::size_t last = path.rfind('/');
    if (last == 0 && scheme == "file" && is_normalized_windows_drive_letter(first_segment(path))) return;
    path.resize(last);
  }
};

}  // namespace

// Reads and writes Url's private fields; the state machine lives here.
class UrlParser {
 public:
  // Returns nullopt for any input the machine rejects.
  static std::optional<Url> parse(std::string_view input, const Url* base);
  static Url serialise(const Record& record);
  static BaseParts parts_of(const Url& url);
};

namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string_view clean_input(std::string_view input, std::string& scratch) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // A first scan lets input without tabs or newlines come back as a view with no copy. Otherwise
  // the kept bytes go into scratch, which the caller must keep alive for as long as it uses the
  // view.
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline |= (c == '\t' || c == '\n' || c == '\r');
  if (!has_tab_or_newline) return input;
  scratch.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') scratch += c;
  }
  return scratch;
}

}  // namespace

// p is the cursor. Each state either consumes c, hands it to another state by stepping p back, or
// fails with nullopt. serialise builds the Url only after the loop has run.
std::optional<Url> UrlParser::parse(std::string_view raw, const Url* base_url) {
  // Offsets are 32-bit and escaping can triple the length.
  if (raw.size() >= (std::size_t{1} << 30)) return std::nullopt;
  // Must outlive in, which may view it.
  std::string scratch;
  const std::string_view in = clean_input(raw, scratch);
  const std::size_t n = in.size();
  // c(p) is the code unit at p, or 0 at the end (NUL never survives as a
  // special character: it is percent-encoded or rejected wherever it appears).
  constexpr char kEof = '\0';
  auto at = [&](std::size_t i) -> char { return i < n ? in[i] : kEof; };

  std::optional<BaseParts> base_storage;
  if (base_url != nullptr) base_storage = parts_of(*base_url);
  const BaseParts* base = base_storage ? &*base_storage : nullptr;

  Record url;
  State state = State::SchemeStart;
  // The Authority, Host, Port and FileHost states read their text as the slice of in from
  // buffer_start up to p.
  std::size_t buffer_start = 0;  // the raw buffer is in[buffer_start, p)
  // at_sign_seen marks that an '@' already ended a userinfo run. inside_brackets keeps a ':'
  // inside an IPv6 literal from starting the port. password_token_seen marks that a ':' already
  // switched the userinfo to the password.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // The offset in url.path of the '/' that opens the current segment, or npos between segments.
  std::size_t segment_start = std::string::npos;  // open path segment in url.path
  // '?' starts the query and '#' the fragment in several states.
  auto begin_query_or_fragment = [&](char ch) {
    // Returns false for any other character, which leaves the fallback to the caller.
    if (ch == '?') {
      url.query.emplace();
      state = State::Query;
    } else if (ch == '#') {
      url.fragment.emplace();
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };

  // p walks one past the end so the end-of-input step runs once; states that
  // "decrease the pointer" set p to one before the target (wrapping is fine).
  for (std::size_t p = 0; p <= n; ++p) {
    const char c = at(p);
    const bool eof = p == n;
    switch (state) {
      case State::SchemeStart:
        // A leading letter starts a scheme. Anything else, including empty input, is re-read in
        // the same place as a reference without a scheme.
        if (!eof && is_ascii_alpha(c)) {
          url.scheme += ascii_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (!eof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          url.scheme += ascii_lower(c);
        } else if (c == ':' && !eof) {
          url.is_special = scheme_is_special(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special() && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/' && p + 1 < n) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // Otherwise the rest up to '?' or '#' is an opaque path, as in "mailto:x".
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // No ':' ended the letters, as in "foo/bar", so they were not a scheme. p wraps to the
          // maximum value, and the loop's ++p brings it back to 0 in NoScheme.
          url.scheme.clear();
          state = State::NoScheme;
          p = static_cast<std::size_t>(-1);
        }
        break;

      case State::NoScheme:
        // With no base, or with a base that has an opaque path, only a reference that starts with
        // '#' can resolve.
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          assign(url.query, base->query);
          url.fragment.emplace();
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          buffer_start = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.set_scheme(base->scheme);
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.take_authority(*base);
          url.path = base->path;
          assign(url.query, base->query);
          if (!begin_query_or_fragment(c) && !eof) {
            url.query.reset();
            url.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        // A second slash starts a new authority, as in "//h/x". A single "/x" keeps the base's
        // authority and replaces its path.
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          buffer_start = p + 1;
        } else {
          url.take_authority(*base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') ++p;
        else --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          buffer_start = p;
          --p;
        }
        break;

      case State::Authority:
        // Each '@' turns everything since buffer_start into userinfo, so the last '@' wins. In
        // "a:b@c@h" the username is "a", the password is "b%40c" and the host is "h".
        if (c == '@' && !eof) {
          if (at_sign_seen) append_encoded(password_token_seen ? url.password : url.username, '@', kUserinfoSet);
          at_sign_seen = true;
          std::string_view userinfo = in.substr(buffer_start, p - buffer_start);
          if (!password_token_seen) {
            // The first ':' ever seen splits username from password.
            const std::size_t colon = userinfo.find(':');
            append_encoded(url.username, userinfo.substr(0, colon), kUserinfoSet);
            password_token_seen = colon != std::string_view::npos;
            userinfo.remove_prefix(password_token_seen ? colon + 1 : userinfo.size());
          }
          append_encoded(url.password, userinfo, kUserinfoSet);
          buffer_start = p + 1;
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer_start == p) return std::nullopt;
          // Rewinds to just after the last '@', so Host rescans only the host and port text.
          p = buffer_start - 1;
          state = State::Host;
        } else {
          while (p + 1 < n && !is_delimiter(in[p + 1], "@/?#\\")) ++p;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets && !eof) {
          if (buffer_start == p) return std::nullopt;
          // The second argument is true exactly for non-special schemes.
          url.host = url_host::parse(in.substr(buffer_start, p - buffer_start), !url.special());
          if (!url.host) return std::nullopt;
          buffer_start = p + 1;
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (url.special() && buffer_start == p) return std::nullopt;
          url.host = url_host::parse(in.substr(buffer_start, p - buffer_start), !url.special());
          if (!url.host) return std::nullopt;
          state = State::PathStart;
          --p;
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        } else {
          while (p + 1 < n && !is_delimiter(in[p + 1], ":/?#\\[]")) ++p;
        }
        break;

      case State::Port:
        if (!eof && is_ascii_digit(c)) {
          // Digits accumulate in in[buffer_start, p).
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (buffer_start != p) {
            // Each digit is checked as it is added, so the uint32 never overflows: "65536" fails
            // at its last digit, and "0080" reads as 80.
            std::uint32_t port = 0;
            for (std::size_t i = buffer_start; i < p; ++i) {
              port = port * 10 + static_cast<std::uint32_t>(in[i] - '0');
              if (port > 65535) return std::nullopt;
            }
            if (static_cast<int>(port) == special_default_port(url.scheme)) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
          }
          state = State::PathStart;
          --p;
        } else {
          // Any other character, as in "h:8a", fails.
          return std::nullopt;
        }
        break;

      case State::File:
        url.set_scheme("file");
        // An empty host is set first, so a file URL serialises with "//" even when no host is
        // given.
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          assign(url.host, base->host);
          url.path = base->path;
          assign(url.query, base->query);
          if (!begin_query_or_fragment(c) && !eof) {
            url.query.reset();
            // Input that starts with a drive letter starts its own path instead of resolving
            // against the base's directory.
            if (!starts_with_windows_drive_letter(in.substr(p))) url.shorten_path();
            else url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          buffer_start = p + 1;
        } else {
          if (base && base->scheme == "file") {
            assign(url.host, base->host);
            if (!starts_with_windows_drive_letter(in.substr(p)) &&
                is_normalized_windows_drive_letter(first_segment(base->path))) {
              url.path += '/';
              url.path += first_segment(base->path);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view buffer = in.substr(buffer_start, p - buffer_start);
          if (is_windows_drive_letter(buffer)) {
            // A drive letter, not a host: the path state reads it again.
            p = buffer_start - 1;
            state = State::Path;
          } else if (buffer.empty()) {
            url.host.emplace();
            state = State::PathStart;
            --p;
          } else {
            url.host = url_host::parse(buffer, false);
            if (!url.host) return std::nullopt;
            if (*url.host == "localhost") url.host->clear();
            state = State::PathStart;
            --p;
          }
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!begin_query_or_fragment(c) && !eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        if (segment_start == std::string::npos) {
          segment_start = url.path.size();
          url.path += '/';
        }
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (eof || slash || c == '?' || c == '#') {
          const std::string_view segment = std::string_view(url.path).substr(segment_start + 1);
          // ".." removes itself and the segment before it. When the path ends, or '?' or '#'
          // follows, the '/' is put back, so "/a/b/.." ends as "/a/", while "/a/b/../c" gives
          // "/a/c".
          if (is_double_dot(segment)) {
            url.path.resize(segment_start);
            url.shorten_path();
            if (!slash) url.path += '/';
          } else if (is_single_dot(segment)) {
            url.path.resize(segment_start);
            if (!slash) url.path += '/';
          } else if (url.scheme == "file" && segment_start == 0 && is_windows_drive_letter(segment)) {
            url.path[segment_start + 2] = ':';
          }
          segment_start = std::string::npos;
          // Does nothing for '/' or at the end of input, so the next step opens a new segment.
          begin_query_or_fragment(c);
        } else {
          // The rest of the segment in one go.
          std::size_t end = p;
          while (end < n && in[end] != '/' && in[end] != '?' && in[end] != '#' &&
                 !(in[end] == '\\' && url.special())) {
            ++end;
          }
          append_encoded(url.path, in.substr(p, end - p), kPathSet);
          // The loop's ++p lands on the delimiter, or on the end-of-input step.
          p = end - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == ' ') {
          // A space before the query or fragment is escaped so that it
          // survives a round trip through the serialisation.
          const char next = at(p + 1);
          url.path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (!eof && !begin_query_or_fragment(c)) {
          // Only bytes below 0x20 or above 0x7E are escaped in an opaque path.
          append_encoded(url.path, c, kC0Control);
        }
        break;

      case State::Query: {
        const std::size_t end = in.find('#', p);
        const std::size_t stop = end == std::string_view::npos ? n : end;
        // Everything up to the first '#' is added in one append, and special schemes also escape
        // '\''. p lands on the '#', so the fragment begins after it.
        append_encoded(*url.query, in.substr(p, stop - p), url.special() ? kSpecialQuerySet : kQuerySet);
        p = stop;
        if (stop < n) {
          url.fragment.emplace();
          state = State::Fragment;
        }
        break;
      }

      case State::Fragment:
        if (!eof) {
          // Takes the rest of the input, so in "a#b#c" the fragment is "b#c".
          append_encoded(*url.fragment, in.substr(p), kFragmentSet);
          p = n;
        }
        break;
    }
  }
  return serialise(url);
}

Url UrlParser::serialise(const Record& r) {
  Url url;
  std::string& out = url.href_;
  // An upper estimate, so the appends below do not reallocate. The 6 covers the ':' and up to five
  // port digits.
  std::size_t size = r.scheme.size() + 1 + r.path.size() + 2;
  if (r.host) size += 2 + r.username.size() + r.password.size() + 2 + r.host->size() + 6;
  if (r.query) size += 1 + r.query->size();
  if (r.fragment) size += 1 + r.fragment->size();
  out.reserve(size);

  // parse limits input to under 2^30 bytes, which keeps these offsets within 32 bits.
  auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
  out += r.scheme;
  url.scheme_end_ = here();
  out += ':';
  if (r.host) {
    out += "//";
    url.username_start_ = here();
    out += r.username;
    url.username_end_ = here();
    // With no password, password_end_ equals username_end_, which password() and parts_of test.
    if (!r.password.empty()) {
      out += ':';
      out += r.password;
    }
    url.password_end_ = here();
    if (!r.username.empty() || !r.password.empty()) out += '@';
    url.host_start_ = here();
    out += *r.host;
    url.host_end_ = here();
    if (r.port) {
      out += ':';
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, *r.port).ptr;
      out.append(digits, end);
    }
  } else {
    // Without a host, every authority offset collapses to the point just after the ':'.
    url.username_start_ = url.username_end_ = url.password_end_ = here();
    url.host_start_ = url.host_end_ = here();
    // "/." keeps a path starting with "//" from reading as an authority.
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out += "/.";
  }
  url.pathname_start_ = here();
  out += r.path;
  // search_start_ points at the '?' and hash_start_ at the '#'. When either part is absent, its
  // span has length zero.
  url.search_start_ = here();
  if (r.query) {
    out += '?';
    out += *r.query;
  }
  url.hash_start_ = here();
  if (r.fragment) {
    out += '#';
    out += *r.fragment;
  }
  url.port_ = r.port;
  url.has_host_ = r.host.has_value();
  url.has_opaque_path_ = r.opaque_path;
  return url;
}

BaseParts UrlParser::parts_of(const Url& url) {
  BaseParts r;
  const std::string_view href = url.href_;
  auto slice = [&](std::uint32_t from, std::uint32_t to) { return href.substr(from, to - from); };
  r.scheme = slice(0, url.scheme_end_);
  if (url.has_host_) {
    r.username = slice(url.username_start_, url.username_end_);
    // Skips the ':' before the password.
    if (url.password_end_ > url.username_end_) r.password = slice(url.username_end_ + 1, url.password_end_);
    r.host = slice(url.host_start_, url.host_end_);
  }
  r.port = url.port_;
  r.path = slice(url.pathname_start_, url.search_start_);
  r.opaque_path = url.has_opaque_path_;
  // The query is present, possibly empty, when a '?' was written, and its view skips the '?'.
  // BaseParts has no fragment, so no parsed URL inherits the base's.
  if (url.hash_start_ > url.search_start_) r.query = slice(url.search_start_ + 1, url.hash_start_);
  return r;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  // An invalid base fails the whole parse.
  const auto base_url = UrlParser::parse(base, nullptr);
  if (!base_url) return std::nullopt;
  return UrlParser::parse(input, &*base_url);
}

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
// Includes the ':', as in "https:".
std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }
std::string Url::username() const { return href_.substr(username_start_, username_end_ - username_start_); }
std::string Url::password() const {
  if (password_end_ <= username_end_) return {};
  return href_.substr(username_end_ + 1, password_end_ - username_end_ - 1);
}
std::string Url::host() const {
  if (!has_host_) return {};
  return href_.substr(host_start_, pathname_start_ - host_start_);
}
std::string Url::hostname() const { return href_.substr(host_start_, host_end_ - host_start_); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::optional<std::uint16_t> Url::port_number() const { return port_; }
std::string Url::pathname() const { return href_.substr(pathname_start_, search_start_ - pathname_start_); }
std::string Url::search() const {
  if (hash_start_ - search_start_ <= 1) return {};
  return href_.substr(search_start_, hash_start_ - search_start_);
}
std::string Url::hash() const {
  if (href_.size() - hash_start_ <= 1) return {};
  return href_.substr(hash_start_);
}
bool Url::is_special() const { return scheme_is_special(scheme()); }

std::string Url::origin() const {
  const std::string_view s = scheme();
  // The pathname is parsed with no base, and any scheme other than http or https gives "null".
  if (s == "blob") {
    // A blob URL carries the origin of the URL in its path, for http(s) only.
    const auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  // Only these five schemes have a tuple origin. It is written as scheme, "://", host and any
  // non-default port, taken straight from href_, so credentials never appear. Every other scheme,
  // file included, gives "null".
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    return href_.substr(0, scheme_end_) + "://" + href_.substr(host_start_, pathname_start_ - host_start_);
  }
  return "null";
}

void Url::set_hash(std::string_view value) {
  // Any old fragment is cut first. An empty value leaves no fragment, while "#" leaves a bare '#'.
  // Tabs and newlines are dropped, and the rest is escaped with kFragmentSet.
  href_.resize(hash_start_);
  if (value.empty()) return;
  if (value.front() == '#') value.remove_prefix(1);
  href_ += '#';
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') append_encoded(href_, c, kFragmentSet);
  }
}

bool is_web_address(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Compares the scheme exactly, so mailto joins http and https only when spelled in lowercase.
bool is_web_or_mail_address(const Url& url) { return is_web_address(url) || url.scheme() == "mailto"; }

}  // namespace tessellane_desktop::shell
