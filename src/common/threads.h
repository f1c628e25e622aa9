#pragma once
// The background threads of the subsystems: unnamed, with the default stack,
// detached at once.
#include <functional>

#include "shell/result.h"

namespace tessellane_desktop::common {

// Starts `body` on a new detached thread; the system's reason when it cannot.
shell::Result<void> spawn_detached_thread(std::function<void()> body);

// What starts a thread: spawn_detached_thread, or a test's stand-in.
using ThreadStarter = std::function<shell::Result<void>(std::function<void()> body)>;

// For threads the program cannot run without: one that cannot be started
// ends the program ("failed to spawn thread: " and the reason).
void spawn_detached_thread_or_die(std::function<void()> body, const ThreadStarter& start = spawn_detached_thread);

}  // namespace tessellane_desktop::common
