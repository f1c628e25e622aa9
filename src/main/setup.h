#pragma once
// Set-up, once, on the event loop when it is ready: the tray icon and its
// menu, the screenshot watcher, Ctrl+Alt+W, the main window on the boot page,
// the backend mode, and the supervisor.
#include <functional>
#include <vector>

#include "common/threads.h"
#include "shell/app.h"
#include "shell/result.h"
#include "shell/tray.h"

namespace tessellane_desktop::main {

// The tray icon's id with the framework's default attributes.
shell::TrayBuilder new_tray_builder();
// Sets the tooltip the tray shows until a page reports waiting items.
shell::TrayBuilder& set_tray_tooltip(shell::TrayBuilder& tray);

// The six entries: show, separator, edit-latest, edit-each (check item with
// the given mark), separator, quit.
std::vector<shell::MenuEntry> tray_menu(bool edit_captures);

// What set-up starts and decides outside the shell; tests replace them.
struct SetUpSteps {
  std::function<bool(const shell::AppHandle&)> read_edit_captures;
  std::function<void(shell::AppHandle)> watch_screenshots;
  std::function<bool(const shell::AppHandle&)> decide_wsl_mode;
  std::function<void(bool)> set_wsl_mode;
  std::function<void(shell::AppHandle)> supervise_services;
  // Starts `body` on a detached thread; the error is the system's.
  common::ThreadStarter spawn_detached;
};
SetUpSteps real_set_up_steps();

shell::Result<void> set_up_app(const shell::AppHandle& app);
shell::Result<void> set_up_app(const shell::AppHandle& app, const SetUpSteps& steps);

}  // namespace tessellane_desktop::main
