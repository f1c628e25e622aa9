#pragma once
// The local origin from which the shell serves the embedded pages.
#include <string>
#include <string_view>

namespace tessellane_desktop::shell {

inline constexpr std::string_view kLocalScheme = "tessellane";
// The local pages' host; deliberately not "localhost" or a loopback address.
inline constexpr std::string_view kLocalHost = "pages";

// "index.html" or "/quick/quick.html" -> "tessellane://pages/quick/quick.html".
inline std::string local_page_url(std::string_view path) {
  std::string url = std::string(kLocalScheme) + "://" + std::string(kLocalHost);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

}  // namespace tessellane_desktop::shell
