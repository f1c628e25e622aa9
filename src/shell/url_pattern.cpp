#include "shell/url_pattern.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "shell/url.h"

namespace tessellane_desktop::shell {

namespace {

// "*" matches any run of characters (none included); everything else itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Matches greedily, backtracking only to the latest '*'. On a mismatch that star absorbs one
  // more text character and matching resumes just after it. Matching "*.example.com" against
  // "a.b.example.com", the star tries "", then "a", then "a.", and so on until it has absorbed
  // "a.b".
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left when the text is used up match nothing, so empty text matches only an empty pattern
  // or one made of stars.
  return p == pattern.size();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Characters with a meaning in the standard's pattern syntax that we do not support.
bool supported(std::string_view component) {
  for (unsigned char c : component) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '+' || c == '\\') return false;
  }
  return true;
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);
  auto bad = [&](std::string_view why) { return fail("URL pattern \"" + p.text_ + "\": " + std::string(why)); };

  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return bad("not an absolute pattern");
  p.protocol_ = lower(text.substr(0, scheme_end));
  // The first character must be a letter and the others letters, digits, '+', '-' or '.', so the
  // protocol can never hold '*'.
  if (!std::isalpha(static_cast<unsigned char>(p.protocol_[0])) ||
      !std::all_of(p.protocol_.begin(), p.protocol_.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return bad("unsupported protocol");
  std::string_view rest = text.substr(scheme_end + 3);

  // Components after the last one given match anything.
  p.username_ = p.password_ = "*";
  p.pathname_ = p.search_ = p.hash_ = "*";

  // The authority ends at the first '/', '?' or '#'. Userinfo is split at the last '@' and then at
  // its first ':', so only the password can still contain a ':', and supported() rejects that
  // later.
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    p.username_ = std::string(userinfo.substr(0, colon));
    p.password_ = colon == std::string_view::npos ? "" : std::string(userinfo.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  // The port follows the last ':'. With no ':' the port is empty, so an omitted port matches only
  // URLs with no port or the default one, never any port.
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    // The digit and length tests run before std::stoul, so it sees at most five digits and cannot
    // throw. An empty port after ':' passes and is stored empty.
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5 ||
        (!port.empty() && std::stoul(std::string(port)) > 65535))
      return bad("invalid port");
  }
  if (host.empty()) return bad("no host");
  p.hostname_ = lower(host);
  p.port_ = port == default_port(p.protocol_) ? "" : std::string(port);

  // A later component given makes the skipped ones empty (the path "/" for special schemes).
  if (!rest.empty() && rest[0] == '/') {
    const auto end = rest.find_first_of("?#");
    p.pathname_ = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (!rest.empty()) {
    p.pathname_ = is_special(p.protocol_) ? "/" : "";
  }
  if (!rest.empty() && rest[0] == '?') {
    const auto end = rest.find('#');
    // end is an offset in rest, which still starts with '?', so end - 1 characters lie between the
    // '?' and the '#'.
    p.search_ = std::string(rest.substr(1, end == std::string_view::npos ? end : end - 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (!rest.empty()) {
    p.search_ = "";
  }
  // Any text left here starts with '#'; everything after that '#' is the hash pattern.
  if (!rest.empty()) p.hash_ = std::string(rest.substr(1));

  // Protocol and port are not checked here because their own checks above already allow no other
  // characters.
  for (const std::string* c : {&p.username_, &p.password_, &p.hostname_, &p.pathname_, &p.search_, &p.hash_})
    if (!supported(*c)) return bad("unsupported pattern syntax");
  return p;
}

bool UrlPattern::matches(const Url& url) const {
  // Url::search() and hash() keep their leading '?' or '#', which the stored patterns lack, so
  // that character is cut off before matching.
  const std::string search = url.search(), hash = url.hash();
  return wildcard_match(protocol_, url.scheme()) && wildcard_match(username_, url.username()) &&
         wildcard_match(password_, url.password()) && wildcard_match(hostname_, url.hostname()) &&
         wildcard_match(port_, url.port()) && wildcard_match(pathname_, url.pathname()) &&
         wildcard_match(search_, search.empty() ? search : search.substr(1)) &&
         wildcard_match(hash_, hash.empty() ? hash : hash.substr(1));
}

}  // namespace tessellane_desktop::shell
