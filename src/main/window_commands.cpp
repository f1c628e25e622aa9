/*
 * Implements the web app's window commands and the helpers they share with the window and tray
 * handlers. Most commands first find the calling window through shell::calling_window, reject with
 * that lookup's message when it fails, then run the window operation, ignore its result and
 * resolve with null. window_get_state instead resolves with the text from read_window_state and
 * serialize_window_state, the same text handlers sends as its window-state event. show_main_window
 * and put_window_away are reused by the tray, shortcut and close-request handlers.
 */
#include "main/window_commands.h"

#include <optional>

#include "common/args.h"
#include "common/names.h"
#include "common/report.h"
#include "shell/json.h"
#include "shell/url.h"

namespace tessellane_desktop::main {

// Each flag falls back to false on its own, so one failed query does not spoil the others.
WindowState read_window_state(const shell::Window& window) {
  WindowState state;
  state.is_maximized = window.is_maximized().value_or(false);
  state.is_fullscreen = window.is_fullscreen().value_or(false);
  state.is_focused = window.is_focused().value_or(false);
  return state;
}

std::string serialize_window_state(const WindowState& state) {
  // The keys come out in the order written here, the order both the event and window_get_state
  // send.
  return shell::OrderedJson{{"isMaximized", state.is_maximized},
                            {"isFullScreen", state.is_fullscreen},
                            {"isFocused", state.is_focused}}
      .dump();
}

void show_main_window(const shell::AppHandle& app) {
  auto window = app.get_window(common::kMainWindow);
  // Without a main window, callers such as window_show still resolve their call normally.
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void put_window_away(const shell::AppHandle& app, const shell::Window& window) {
  if (window.label() == common::kMainWindow) {
    const auto tray = app.tray_by_id(common::kMainTray);
    // A missing tray and a hidden tray are treated alike, since neither gives the user a way back
    // to a hidden window.
    if (!tray || !tray->is_shown()) {
      (void)window.minimize();
      return;
    }
  }
  (void)window.hide();
}

std::string attention_tooltip(std::uint32_t count) {
  // For example, 3 gives "Tessellane · 3 esperando", while 0 brings back the plain tooltip that
  // set_tray_tooltip first set.
  if (count == 0) return "Tessellane";
  return "Tessellane \u00b7 " + std::to_string(count) + " esperando";
}

void window_minimize(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  // A lookup failure is the only case that rejects, and nothing is done to any window.
  if (!window) return invoke.responder.reject(window.error().message);
  (void)window.value().minimize();
  invoke.responder.resolve_null();
}

void window_toggle_maximize(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  // A window whose state cannot be read is maximised.
  if (window.value().is_maximized().value_or(false))
    (void)window.value().unmaximize();
  else
    (void)window.value().maximize();
  invoke.responder.resolve_null();
}

void window_close(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  // Never closed: the page and the services keep running and the window
  // comes back through show_main_window.
  put_window_away(app, window.value());
  invoke.responder.resolve_null();
}

void window_quit(const shell::AppHandle& app, shell::Invoke invoke) {
  // The exit is requested before the call is answered.
  app.exit(0);
  invoke.responder.resolve_null();
}

void window_show(const shell::AppHandle& app, shell::Invoke invoke) {
  show_main_window(app);
  invoke.responder.resolve_null();
}

void window_attention(const shell::AppHandle& app, shell::Invoke invoke) {
  // The calling window first, then the argument: the first failing read answers.
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  // A missing or malformed argument rejects after the window lookup has succeeded, leaving the
  // tooltip and attention untouched.
  const auto attention = common::read_attention_arg(invoke, "attention");
  if (!attention) return invoke.responder.reject(attention.error().message);

  // The tooltip follows the count whether or not the call is urgent, and it is skipped silently
  // when there is no tray.
  if (auto tray = app.tray_by_id(common::kMainTray)) (void)tray->set_tooltip(attention_tooltip(attention.value().count));
  // A focused window that is not minimised is already in front of the user.
  const bool focused = window.value().is_focused().value_or(false);
  // Checked only for a focused window, because an unfocused one already qualifies for a request.
  const bool minimized = focused && window.value().is_minimized().value_or(false);
  std::optional<shell::UserAttention> kind;
  // For example, urgent and unfocused, or urgent, focused and minimised, both give Informational.
  // Urgent, focused and not minimised, or any non-urgent call, pass no kind at all.
  if (attention.value().is_urgent && (!focused || minimized)) kind = shell::UserAttention::Informational;
  (void)window.value().request_user_attention(kind);
  invoke.responder.resolve_null();
}

void window_get_state(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  // The answer is the JSON text itself, not an object built by the shell.
  invoke.responder.resolve(serialize_window_state(read_window_state(window.value())));
}

void window_start_dragging(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  (void)window.value().start_dragging();
  invoke.responder.resolve_null();
}

void open_external(const shell::AppHandle& app, shell::Invoke invoke) {
  // A missing or non-text argument is the only rejection here.
  const auto text = common::read_string_arg(invoke, "url");
  if (!text) return invoke.responder.reject(text.error().message);
  // Only web addresses leave the program; the parsed form (scheme in small
  // letters, normalised path) is what goes out, never the page's own text.
  if (const auto url = shell::Url::parse(text.value()); url && shell::is_web_address(*url)) {
    // A failed open is reported and dropped, and an unparsable or non-web address is silently
    // skipped, so the page receives null in every case.
    if (auto opened = app.open_url(url->href()); !opened) common::report_dropped("a link was not opened", opened.error());
  }
  invoke.responder.resolve_null();
}

}  // namespace tessellane_desktop::main
