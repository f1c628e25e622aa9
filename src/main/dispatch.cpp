/*
 * Routes each page command to its body by exact name lookup in a fixed table. Each row pairs a
 * name with where its body runs. Event-loop rows run inside the dispatcher's call. Task rows move
 * to a pool task that carries the app handle and the invocation with it. command_table exposes the
 * same rows to other callers.
 */
#include "main/dispatch.h"

#include <string>
#include <utility>

#include "backend/mode_commands.h"
#include "capture/editor_commands.h"
#include "capture/quick_commands.h"
#include "main/window_commands.h"

namespace tessellane_desktop::main {

namespace {

// Names must stay unique: the lookup stops at the first matching row, so a later row with the same
// name would never run.
constexpr CommandEntry kCommands[] = {
    {"window_minimize", RunsOn::EventLoop, &window_minimize},
    {"window_toggle_maximize", RunsOn::EventLoop, &window_toggle_maximize},
    {"window_close", RunsOn::EventLoop, &window_close},
    {"window_quit", RunsOn::EventLoop, &window_quit},
    {"window_show", RunsOn::EventLoop, &window_show},
    {"window_attention", RunsOn::EventLoop, &window_attention},
    {"window_get_state", RunsOn::EventLoop, &window_get_state},
    {"window_start_dragging", RunsOn::EventLoop, &window_start_dragging},
    {"open_external", RunsOn::EventLoop, &open_external},
    {"backend_mode_get", RunsOn::EventLoop, &backend::backend_mode_get},
    {"backend_mode_set", RunsOn::EventLoop, &backend::backend_mode_set},
    {"quick_take", RunsOn::EventLoop, &capture::quick_take},
    {"quick_copy", RunsOn::EventLoop, &capture::quick_copy},
    {"quick_save", RunsOn::Task, &capture::quick_save},
    // Reads its argument and finds its card here, then spawns its own task.
    {"quick_edit", RunsOn::EventLoop, &capture::quick_edit},
    {"quick_dismiss", RunsOn::EventLoop, &capture::quick_dismiss},
    {"quick_layout", RunsOn::EventLoop, &capture::quick_layout},
    {"capture_image", RunsOn::EventLoop, &capture::capture_image},
    {"capture_copy", RunsOn::EventLoop, &capture::capture_copy},
    {"capture_save", RunsOn::Task, &capture::capture_save},
    {"capture_close", RunsOn::EventLoop, &capture::capture_close},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

bool dispatch_command(const shell::AppHandle& app, shell::Invoke invoke) {
  const CommandEntry* entry = nullptr;
  // A linear scan over the rows.
  for (const auto& candidate : kCommands) {
    if (candidate.name == invoke.command) {  // byte for byte, no folding or trimming
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return false;
  if (entry->runs_on == RunsOn::Task) {
    // The handle and the body pointer are copied and the invocation moved into the task, so
    // nothing refers to the dispatcher's frame once it returns true.
    app.spawn_task([app, body = entry->body, invoke = std::move(invoke)]() mutable { body(app, std::move(invoke)); });
    return true;
  }
  // Event-loop bodies run before dispatch_command returns, so a slow body here holds up the loop.
  entry->body(app, std::move(invoke));
  return true;
}

}  // namespace tessellane_desktop::main
