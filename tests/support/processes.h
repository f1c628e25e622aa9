#pragma once
// Real processes in tests: whether one still runs, waiting for one to end,
// and the process ids a test's script writes down.
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tessellane_desktop::test_support {

inline bool alive(int pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // A zombie whose parent does not reap it counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  auto close = content.rfind(')');
  return close == std::string::npos || close + 2 >= content.size() || content[close + 2] != 'Z';
}

// SIGKILL reaches processes that are not our children a moment later; a
// loaded machine may take seconds.
inline bool ends_soon(int pid) {
  for (int i = 0; i < 500 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !alive(pid);
}

// The numbers a script wrote into `file`, once there are `want` of them;
// nothing when they do not come.
inline std::vector<int> read_pids(const std::filesystem::path& file, std::size_t want) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    std::vector<int> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    if (pids.size() >= want) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

}  // namespace tessellane_desktop::test_support
