#include "capture/path_compare.h"

namespace tessellane_desktop::capture {

std::string path_key(const std::filesystem::path& path) {
  std::string key;
  key.reserve(path.native().size());
  bool first = true;
  for (const auto& part : path) {
    const auto& text = part.native();
    if (text.empty()) continue;  // what a trailing separator leaves
    // The root directory is itself a component; it starts the key as "/".
    if (text == "/") {
      key += '/';
      first = true;
      continue;
    }
    if (!first) key += '/';
    key += text;
    first = false;
  }
  return key;
}

}  // namespace tessellane_desktop::capture
