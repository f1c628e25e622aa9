#pragma once
// The web app's window commands (window controls, window state, attention,
// external links) and the helpers the window handlers share with them. Each
// command answers exactly once through the call's responder; failed window
// operations are dropped and failed queries count as false.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/ipc.h"
#include "shell/window.h"

namespace tessellane_desktop::main {

struct WindowState {
  bool is_maximized = false;
  bool is_fullscreen = false;
  bool is_focused = false;
};

// Never fails: a failed query reads as false.
WindowState read_window_state(const shell::Window& window);
// {"isMaximized":false,"isFullScreen":false,"isFocused":true}
std::string serialize_window_state(const WindowState& state);

// Unminimises, shows and focuses "main"; each step is tried whatever the
// one before did. Nothing when there is no main window.
void show_main_window(const shell::AppHandle& app);

// What closing "main" does: hides it while the tray icon is in a notification
// area, from where the user brings it back; on a desktop that shows no tray
// icon, minimises it instead, so that it stays in the desktop's window list,
// where the user can bring it back or quit. Other windows are hidden.
void put_window_away(const shell::AppHandle& app, const shell::Window& window);

// "Tessellane" when nothing waits, else "Tessellane · <count> esperando".
std::string attention_tooltip(std::uint32_t count);

void window_minimize(const shell::AppHandle& app, shell::Invoke invoke);
void window_toggle_maximize(const shell::AppHandle& app, shell::Invoke invoke);
void window_close(const shell::AppHandle& app, shell::Invoke invoke);
void window_quit(const shell::AppHandle& app, shell::Invoke invoke);
void window_show(const shell::AppHandle& app, shell::Invoke invoke);
void window_attention(const shell::AppHandle& app, shell::Invoke invoke);
void window_get_state(const shell::AppHandle& app, shell::Invoke invoke);
void window_start_dragging(const shell::AppHandle& app, shell::Invoke invoke);
void open_external(const shell::AppHandle& app, shell::Invoke invoke);

}  // namespace tessellane_desktop::main
