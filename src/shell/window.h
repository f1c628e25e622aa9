#pragma once
// Windows with one webview each: the builder and the handle. A handle may be
// used from any thread; calls off the event loop are posted to it and wait.
#include <memory>
#include <optional>
#include <string>

#include "shell/ipc.h"
#include "shell/json.h"
#include "shell/result.h"
#include "shell/runtime.h"

namespace tessellane_desktop::shell {

class AppCore;
class AppHandle;
class Url;

class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);

  const std::string& label() const { return label_; }
  AppHandle app() const;

  Result<void> minimize() const;
  Result<void> unminimize() const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> start_dragging() const;
  Result<void> destroy() const;
  Result<void> show_without_activating() const;
  void hide_async() const;  // never waits

  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_focused() const;
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;

  Result<void> request_user_attention(std::optional<UserAttention> kind) const;
  Result<std::string> url() const;
  Result<void> navigate(const Url& url) const;
  Result<void> set_size(PhysicalSize size) const;
  Result<void> set_position(PhysicalPosition position) const;
  Result<void> set_always_on_top(bool on_top) const;
  Result<double> scale_factor() const;
  Result<Monitor> primary_monitor() const;
  // To the pages of this window only.
  Result<void> emit(std::string_view event, const Json& payload) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

// The window a call came from. Every window holds one webview under its own
// label; a call whose window is gone (or never was) has no window to act on:
// "current webview is not a WebviewWindow".
Result<Window> calling_window(const AppHandle& app, const Invoke& invoke);

// Collects a window's settings; build() creates it (from any thread).
class WebviewWindowBuilder {
 public:
  // `page` is an embedded page ("index.html") when `external` is false,
  // otherwise an absolute URL.
  WebviewWindowBuilder(std::string label, std::string page, bool external = false);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& position(PhysicalPosition position);
  WebviewWindowBuilder& decorations(bool on);
  WebviewWindowBuilder& shadow(bool on);
  WebviewWindowBuilder& transparent(bool on);
  WebviewWindowBuilder& always_on_top(bool on);
  WebviewWindowBuilder& visible(bool on);
  WebviewWindowBuilder& focused(bool on);
  WebviewWindowBuilder& skip_taskbar(bool on);
  WebviewWindowBuilder& resizable(bool on);
  WebviewWindowBuilder& center();
  WebviewWindowBuilder& initialization_script(std::string source, bool main_frame_only = true);
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  // Called when the page's web process has ended, before the page is loaded again.
  WebviewWindowBuilder& on_web_process_ended(std::function<void()> handler);

  const WindowConfig& config() const { return config_; }
  WindowConfig& config() { return config_; }

  Result<Window> build(const AppHandle& app) &&;

 private:
  WindowConfig config_;
};

}  // namespace tessellane_desktop::shell
