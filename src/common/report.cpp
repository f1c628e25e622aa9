#include "common/report.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace tessellane_desktop::common {

void report_dropped(std::string_view what, const shell::Error& error) {
  // A bound on what is remembered: past it, nothing more is said, rather
  // than the same lines again.
  constexpr std::size_t kMostLines = 1024;
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  std::string line(what);
  line += ": ";
  line += error.message;
  std::lock_guard lock(mutex);
  if (said.size() >= kMostLines || !said.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

bool is_missing(const shell::Error& error) { return error.code == std::errc::no_such_file_or_directory; }

}  // namespace tessellane_desktop::common
