#pragma once
// Threads with more than the default stack.
#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace tessellane_desktop::platform {

// Runs `body` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it to end; a failure when the thread cannot be started.
Result<void> run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace tessellane_desktop::platform
