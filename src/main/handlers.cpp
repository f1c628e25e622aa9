#include "main/handlers.h"

#include <optional>

#include "backend/services.h"
#include "capture/tray_entries.h"
#include "common/names.h"
#include "common/report.h"
#include "common/web_app.h"
#include "main/window_commands.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::main {

void toggle_main_window(const shell::AppHandle& app, const shell::Accelerator&, shell::ShortcutState state) {
  if (state == shell::ShortcutState::Released) return;
  auto window = app.get_window(common::kMainWindow);
  if (!window) return;
  // A query that fails counts as false: a window we cannot see into is
  // brought to the front, except a failed minimised query, which hides it.
  if (!window->is_visible().value_or(false) || !window->is_focused().value_or(false) ||
      window->is_minimized().value_or(false)) {
    show_main_window(app);
    return;
  }
  (void)window->hide();
}

void handle_tray_click(const shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up) {
    show_main_window(app);
  }
}

void handle_tray_menu(const shell::AppHandle& app, std::string_view menu_id) {
  if (menu_id == common::kMenuShow) {
    show_main_window(app);
  } else if (menu_id == common::kMenuQuit) {
    app.exit(0);
  } else if (menu_id == common::kMenuEditEach) {
    capture::tray_edit_each(app);
  } else if (menu_id == common::kMenuEditLatest) {
    capture::tray_edit_latest(app);
  }
}

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  if (window.label() != common::kMainWindow) return;
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested:
      // The web app keeps running behind a hidden window; only "Salir" ends it.
      put_window_away(window.app(), window);
      event.prevent_close();
      break;
    case shell::WindowEventKind::Resized:
    case shell::WindowEventKind::Focused: {
      // Sent as our own compact text so that pages see the members in the
      // order they are documented.
      const std::string payload = serialize_window_state(read_window_state(window));
      (void)window.app().emit_json(common::kWindowStateEvent, payload);
      break;
    }
    default:
      break;
  }
}

bool open_with_system(const shell::AppHandle& app, const shell::Url& url) {
  if (!shell::is_web_or_mail_address(url)) return false;
  if (auto opened = app.open_url(url.href()); !opened) common::report_dropped("a link was not opened", opened.error());
  return true;
}

bool guard_navigation(const shell::AppHandle& app, const shell::Url& url) {
  // Our pages, under any host of our scheme. The local pages' host names our
  // pages only with our scheme: http://pages/ is somebody's network page.
  if (url.scheme() == shell::kLocalScheme) return true;
  const std::string host = url.hostname();
  // The web app's services; any scheme, but only on their own ports.
  if (host == "localhost" || host == "127.0.0.1") {
    const std::string port = url.port();
    for (const std::uint16_t page_port : common::kWebAppPagePorts)
      if (port == std::to_string(page_port)) return true;
  }
  (void)open_with_system(app, url);
  return false;
}

shell::NewWindowDecision redirect_new_window(const shell::AppHandle& app, const shell::Url& url) {
  (void)open_with_system(app, url);
  return shell::NewWindowDecision::Deny;
}

void handle_second_instance(const shell::AppHandle& app, std::vector<std::string>, std::string) {
  show_main_window(app);
}

void handle_run_event(const shell::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::Exit) backend::stop_services(app);
}

}  // namespace tessellane_desktop::main
