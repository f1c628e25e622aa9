#include "main/dispatch.h"

#include <array>
#include <string>
#include <utility>

#include "main/commands.h"

// While the backend and capture subsystems are landing, their commands are
// wired only once their code is in the tree.
#if __has_include("backend/mode_commands.cpp")
#include "backend/mode_commands.h"
#define TESS_HAVE_BACKEND_COMMANDS 1
#endif
#if __has_include("capture/commands.h")
#include "capture/commands.h"
#define TESS_HAVE_CAPTURE_COMMANDS 1
#endif

namespace tessellane_desktop::app {

namespace {

using Body = void (*)(const shell::AppHandle&, shell::Invoke);

#ifdef TESS_HAVE_BACKEND_COMMANDS
constexpr Body kBackendModeGet = &backend::backend_mode_get;
constexpr Body kBackendModeSet = &backend::backend_mode_set;
#else
constexpr Body kBackendModeGet = nullptr;
constexpr Body kBackendModeSet = nullptr;
#endif

#ifdef TESS_HAVE_CAPTURE_COMMANDS
#define TESS_CAPTURE(name) (&capture::name)
#else
#define TESS_CAPTURE(name) (static_cast<Body>(nullptr))
#endif

constexpr std::array<CommandEntry, 21> kCommands = {{
    {"window_minimize", RunsOn::EventLoop, &window_minimize},
    {"window_toggle_maximize", RunsOn::EventLoop, &window_toggle_maximize},
    {"window_close", RunsOn::EventLoop, &window_close},
    {"window_quit", RunsOn::EventLoop, &window_quit},
    {"window_show", RunsOn::EventLoop, &window_show},
    {"window_attention", RunsOn::EventLoop, &window_attention},
    {"window_get_state", RunsOn::EventLoop, &window_get_state},
    {"window_start_dragging", RunsOn::EventLoop, &window_start_dragging},
    {"open_external", RunsOn::EventLoop, &open_external},
    {"backend_mode_get", RunsOn::EventLoop, kBackendModeGet},
    {"backend_mode_set", RunsOn::EventLoop, kBackendModeSet},
    {"quick_take", RunsOn::EventLoop, TESS_CAPTURE(quick_take)},
    {"quick_copy", RunsOn::EventLoop, TESS_CAPTURE(quick_copy)},
    {"quick_save", RunsOn::Task, TESS_CAPTURE(quick_save)},
    // Reads its argument and finds its card here, then spawns its own task.
    {"quick_edit", RunsOn::EventLoop, TESS_CAPTURE(quick_edit)},
    {"quick_dismiss", RunsOn::EventLoop, TESS_CAPTURE(quick_dismiss)},
    {"quick_layout", RunsOn::EventLoop, TESS_CAPTURE(quick_layout)},
    {"capture_image", RunsOn::EventLoop, TESS_CAPTURE(capture_image)},
    {"capture_copy", RunsOn::EventLoop, TESS_CAPTURE(capture_copy)},
    {"capture_save", RunsOn::Task, TESS_CAPTURE(capture_save)},
    {"capture_close", RunsOn::EventLoop, TESS_CAPTURE(capture_close)},
}};

#undef TESS_CAPTURE

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

bool dispatch_command(const shell::AppHandle& app, shell::Invoke invoke) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : kCommands) {
    if (candidate.name == invoke.command) {  // byte for byte, no folding or trimming
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return false;

  if (entry->body == nullptr) {
    invoke.responder.reject("Command " + invoke.command + " not available");
    return true;
  }
  if (entry->runs_on == RunsOn::Task) {
    app.spawn_task([app, body = entry->body, invoke = std::move(invoke)]() mutable { body(app, std::move(invoke)); });
    return true;
  }
  entry->body(app, std::move(invoke));
  return true;
}

}  // namespace tessellane_desktop::app
