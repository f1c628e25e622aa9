#pragma once
// Threads with more than the default stack.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessellane_desktop::platform {

// Runs `body` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it to end. The system's reason when the thread cannot be started.
std::optional<std::string> run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                                                    const std::function<void()>& body);

}  // namespace tessellane_desktop::platform
