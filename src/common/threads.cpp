/*
 * Starts detached background threads, turning a failed std::thread start into a Result, or into a
 * fatal exit for threads the program requires.
 */
#include "common/threads.h"

#include <system_error>
#include <thread>

#include "shell/app.h"

namespace tessellane_desktop::common {

shell::Result<void> spawn_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    // Keeps the system's error code alongside its message.
    return shell::Error{e.what(), "pthread_create", e.code()};
  }
  return shell::success();
}

void spawn_detached_thread_or_die(std::function<void()> body, const ThreadStarter& start) {
  if (auto started = start(std::move(body)); !started)
    shell::fatal("failed to spawn thread: " + started.error().message);
}

}  // namespace tessellane_desktop::common
