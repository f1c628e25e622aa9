// Fuzzes the URL parser. Input is "<input>" or "<base>\0<input>". For every
// URL that parses, parsing its serialisation must give the same serialisation
// and the same components, and the hash setter must keep that true.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.h"

using tessellane_desktop::shell::Url;

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_fixed_point(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again) fail("serialisation does not parse", url.href(), "");
  if (again->href() != url.href()) fail("serialisation changes when parsed again", url.href(), again->href());
  const std::string parts[][2] = {
      {url.protocol(), again->protocol()}, {url.username(), again->username()},
      {url.password(), again->password()}, {url.host(), again->host()},
      {url.hostname(), again->hostname()}, {url.port(), again->port()},
      {url.pathname(), again->pathname()}, {url.search(), again->search()},
      {url.hash(), again->hash()},         {url.origin(), again->origin()},
  };
  for (const auto& [first, second] : parts) {
    if (first != second) fail("component differs after a round trip", first, second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\0');
  std::optional<Url> url;
  if (split == std::string_view::npos) {
    url = Url::parse(text);
  } else {
    url = Url::parse(text.substr(split + 1), text.substr(0, split));
  }
  if (!url) return 0;
  check_fixed_point(*url);
  // The fragment setter over the same bytes.
  url->set_hash(text.substr(0, split == std::string_view::npos ? text.size() / 2 : split));
  check_fixed_point(*url);
  return 0;
}
