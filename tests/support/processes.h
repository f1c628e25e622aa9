#pragma once
// Real processes in tests: whether one still runs, waiting for one to end,
// and the process ids a test's script writes down.
#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/patience.h"

namespace tessellane_desktop::test_support {

inline bool alive(int pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // A zombie whose parent does not reap it counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  auto close = content.rfind(')');
  return close == std::string::npos || close + 2 >= content.size() || content[close + 2] != 'Z';
}

// SIGKILL reaches processes that are not our children a moment later.
inline bool ends_soon(int pid) {
  return eventually([&] { return !alive(pid); });
}

// The numbers a script wrote into `file`, once there are `want` of them;
// nothing when they do not come.
inline std::vector<int> read_pids(const std::filesystem::path& file, std::size_t want) {
  std::vector<int> pids;
  eventually([&] {
    std::ifstream in(file);
    pids.clear();
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids.size() >= want;
  });
  return pids.size() >= want ? pids : std::vector<int>{};
}

}  // namespace tessellane_desktop::test_support
