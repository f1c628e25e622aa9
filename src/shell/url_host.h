#pragma once
// Host parsing for the URL parser (url.cpp): domains, IPv4, IPv6 and opaque
// hosts, each returned in its serialised form. Internal to the URL code.
#include <optional>
#include <string>
#include <string_view>

namespace tessellane_desktop::shell::url_host {

// Parses the raw host text of a URL; `opaque` for non-special schemes.
// Returns the serialised host ("example.com", "127.0.0.1", "[::1]") or nullopt.
std::optional<std::string> parse(std::string_view input, bool opaque);

}  // namespace tessellane_desktop::shell::url_host
