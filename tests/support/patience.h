#pragma once
// Waiting in tests for what another thread or process does: until it shows,
// or until far longer than the slowest run seen on a loaded two-core
// machine, so that no test depends on the machine's speed. A wait that ends
// early costs nothing.
#include <chrono>
#include <thread>

namespace tessellane_desktop::test_support {

inline constexpr std::chrono::seconds kPatience{60};

// Polls `done` until it answers true (true), or kPatience has passed (false).
template <typename Done>
bool eventually(Done&& done, std::chrono::microseconds interval = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace tessellane_desktop::test_support
