#pragma once
// The program's one command handler: every permitted call from a page that
// is not a plugin's reaches it on the event loop.
#include <span>
#include <string_view>

#include "shell/app.h"
#include "shell/ipc.h"

namespace tessellane_desktop::main {

// Where a command's body runs.
enum class RunsOn {
  EventLoop,  // inside the dispatcher's call
  Task,       // moved to a worker of the task pool, which answers
};

struct CommandEntry {
  std::string_view name;
  RunsOn runs_on;
  void (*body)(const shell::AppHandle&, shell::Invoke);
};

// The program's commands, one row each, names matched byte for byte.
std::span<const CommandEntry> command_table();

// Takes (true) each name of the table whatever the outcome; any other name is
// dropped unanswered (false) and the framework rejects it.
bool dispatch_command(const shell::AppHandle& app, shell::Invoke invoke);

}  // namespace tessellane_desktop::main
