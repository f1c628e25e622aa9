#pragma once
// Paths compared as the captures compare them: component by component, so
// that a repeated or trailing separator makes no difference, but neither the
// raw text nor the file's identity.
#include <filesystem>
#include <string>

namespace tessellane_desktop::capture {

// The path's components joined by "/", empty components left out: two paths
// have the same key exactly when they name the same components.
std::string path_key(const std::filesystem::path& path);

inline bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_key(a) == path_key(b);
}

}  // namespace tessellane_desktop::capture
