#pragma once
// What the fuzz targets share: a property that does not hold prints the
// values it compared (bytes outside printable ASCII as \xHH) and aborts, so
// libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tess_fuzz {

inline std::string printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] inline void fail(const char* what, std::string_view first = {}, std::string_view second = {}) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, printable(first).c_str(), printable(second).c_str());
  std::abort();
}

inline void expect(bool holds, const char* what, std::string_view first = {}, std::string_view second = {}) {
  if (!holds) fail(what, first, second);
}

}  // namespace tess_fuzz
