#pragma once
// How the program answers the desktop: the global shortcut, the tray icon and
// its menu, a second start, the main window's events, navigations and
// new-window requests, and the end of the event loop.
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/runtime.h"
#include "shell/tray.h"
#include "shell/url.h"
#include "shell/window.h"

namespace tessellane_desktop::main {

// Ctrl+Alt+W: hides "main" when it is visible, focused and not minimised,
// otherwise brings it to the front. Releases do nothing.
void toggle_main_window(const shell::AppHandle& app, const shell::Accelerator& shortcut, shell::ShortcutState state);

// A left click shows "main" when the button goes up.
void handle_tray_click(const shell::AppHandle& app, const shell::TrayIconEvent& event);
// "show", "quit", "edit-each", "edit-latest"; other ids do nothing.
void handle_tray_menu(const shell::AppHandle& app, std::string_view menu_id);

// Only "main": a close request hides it; a resize or a focus change sends
// "window-state" to every page.
void handle_window_event(const shell::Window& window, const shell::WindowEvent& event);

// The main window stays on our pages and the web app's local addresses;
// anything else goes to the system's browser (web and mail addresses only)
// and is refused in the window.
bool guard_navigation(const shell::AppHandle& app, const shell::Url& url);
// Never a new webview window: web and mail addresses go to the system.
shell::NewWindowDecision redirect_new_window(const shell::AppHandle& app, const shell::Url& url);

// Hands `url` to the system's default handler when it is an http, https or
// mailto address; any other scheme is refused. True when it was handed over.
bool open_with_system(const shell::AppHandle& app, const shell::Url& url);

void handle_second_instance(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd);
// At the exit event the started services are stopped.
void handle_run_event(const shell::AppHandle& app, shell::RunEvent event);

}  // namespace tessellane_desktop::main
