/*
 * Implements window handles and the window builder on top of AppCore and its Runtime. Nearly every
 * handle method hops onto the event loop through call_on_loop, checks there that the runtime still
 * has a window under the handle's label, and only then forwards to the matching runtime call. A
 * handle whose window is gone therefore gets the "no window with label" error and never reaches
 * the runtime. A handle holds only the core and a label. The builder gathers a WindowConfig, and
 * build() hands it to the runtime on the loop after rejecting empty or duplicate labels.
 */
#include "shell/window.h"

#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/local_origin.h"
#include "shell/url.h"

namespace tessellane_desktop::shell {

// Nothing here checks that a window with this label exists. A handle may name a window that never
// existed, and each call checks again on the loop.
Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

AppHandle Window::app() const { return AppHandle(core_); }

namespace {

// The framework checks that the window exists, on the loop, right before
// asking the runtime: the runtimes take their input as valid.
template <class T, class Act>
Result<T> on_window(AppCore& core, const std::string& label, Act&& act) {
  // The existence check and the action run in one loop task, so no other loop work can remove the
  // window between them. The reference captures rely on call_on_loop waiting for the task, as the
  // header describes.
  return core.call_on_loop([&]() -> Result<T> {
    if (!core.runtime().has_window(label)) return no_window_error(label);
    return act(core.runtime());
  });
}

// Maps a WindowOp onto the runtime's generic window_op, behind the same existence check.
Result<void> op(AppCore& core, const std::string& label, WindowOp which) {
  return on_window<void>(core, label, [&](Runtime& runtime) { return runtime.window_op(label, which); });
}

// Maps a WindowQuery onto window_query. On success the result is the runtime's bool.
Result<bool> query(AppCore& core, const std::string& label, WindowQuery which) {
  return on_window<bool>(core, label, [&](Runtime& runtime) { return runtime.window_query(label, which); });
}

}  // namespace

// Looks the window up by the label the invoke came from. A missing window yields a fixed message
// that does not name the label.
Result<Window> calling_window(const AppHandle& app, const Invoke& invoke) {
  if (auto window = app.get_window(invoke.window_label)) return *window;
  return fail("current webview is not a WebviewWindow");
}

// The label appears in backticks, so "main" gives "no window with label `main`".
Error no_window_error(std::string_view label) { return fail("no window with label `" + std::string(label) + "`"); }

Result<void> Window::minimize() const { return op(*core_, label_, WindowOp::Minimize); }
Result<void> Window::unminimize() const { return op(*core_, label_, WindowOp::Unminimize); }
Result<void> Window::maximize() const { return op(*core_, label_, WindowOp::Maximize); }
Result<void> Window::unmaximize() const { return op(*core_, label_, WindowOp::Unmaximize); }
Result<void> Window::show() const { return op(*core_, label_, WindowOp::Show); }
Result<void> Window::hide() const { return op(*core_, label_, WindowOp::Hide); }
Result<void> Window::set_focus() const { return op(*core_, label_, WindowOp::SetFocus); }
Result<void> Window::start_dragging() const { return op(*core_, label_, WindowOp::StartDragging); }
Result<void> Window::destroy() const { return op(*core_, label_, WindowOp::Destroy); }
Result<void> Window::show_without_activating() const { return op(*core_, label_, WindowOp::ShowWithoutActivating); }
// Bypasses on_window. It calls the runtime from the calling thread, with no loop hop and no
// existence check, so it returns at once and reports nothing back.
void Window::hide_async() const { core_->runtime().hide_async(label_); }

Result<bool> Window::is_maximized() const { return query(*core_, label_, WindowQuery::IsMaximized); }
Result<bool> Window::is_fullscreen() const { return query(*core_, label_, WindowQuery::IsFullScreen); }
Result<bool> Window::is_focused() const { return query(*core_, label_, WindowQuery::IsFocused); }
Result<bool> Window::is_minimized() const { return query(*core_, label_, WindowQuery::IsMinimized); }
Result<bool> Window::is_visible() const { return query(*core_, label_, WindowQuery::IsVisible); }

Result<void> Window::request_user_attention(std::optional<UserAttention> kind) const {
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.request_user_attention(label_, kind); });
}

Result<std::string> Window::url() const {
  return on_window<std::string>(*core_, label_, [&](Runtime& r) { return r.window_url(label_); });
}

Result<void> Window::navigate(const Url& url) const {
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.navigate(label_, url.href()); });
}

Result<void> Window::set_size(PhysicalSize size) const {
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.set_size(label_, size); });
}

Result<void> Window::set_position(PhysicalPosition position) const {
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.set_position(label_, position); });
}

Result<void> Window::set_always_on_top(bool on_top) const {
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.set_always_on_top(label_, on_top); });
}

Result<double> Window::scale_factor() const {
  return on_window<double>(*core_, label_, [&](Runtime& r) { return r.scale_factor(label_); });
}

// Runs on the loop but without the window check, because the answer does not depend on this
// window.
Result<Monitor> Window::primary_monitor() const {
  return core_->call_on_loop([&] { return core_->runtime().primary_monitor(); });
}

Result<void> Window::emit(std::string_view event, const Json& payload) const {
  // The payload is turned into text before the loop hop, so a payload that cannot be serialized
  // fails without touching the loop or the runtime.
  auto text = event_payload_text(event, payload);
  if (!text) return text.error();
  return on_window<void>(*core_, label_, [&](Runtime& r) { return r.emit(label_, event, text.value()); });
}

// --- WebviewWindowBuilder ------------------------------------------------------------

WebviewWindowBuilder::WebviewWindowBuilder(std::string label, std::string page, bool external) {
  config_.label = std::move(label);
  // An embedded page such as "index.html" is turned into a local URL by local_page_url. An
  // external page is kept exactly as given.
  config_.url = external ? std::move(page) : local_page_url(page);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  config_.inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  config_.min_inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::position(PhysicalPosition position) {
  config_.position = position;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::decorations(bool on) {
  config_.decorations = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::shadow(bool on) {
  config_.shadow = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::transparent(bool on) {
  config_.transparent = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::always_on_top(bool on) {
  config_.always_on_top = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool on) {
  config_.visible = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::focused(bool on) {
  config_.focused = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::skip_taskbar(bool on) {
  config_.skip_taskbar = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool on) {
  config_.resizable = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::center() {
  config_.center = true;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string source, bool main_frame_only) {
  config_.init_scripts.push_back({std::move(source), main_frame_only});
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler) {
  config_.on_navigation = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHandler handler) {
  config_.on_new_window = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_web_process_ended(std::function<void()> handler) {
  config_.on_web_process_ended = std::move(handler);
  return *this;
}

// The method is rvalue-qualified because it moves config_ into the runtime. Once it runs, the
// builder's config is spent.
Result<Window> WebviewWindowBuilder::build(const AppHandle& app) && {
  AppCore& core = *app.core_;
  // The label is copied out first because config_ is moved away inside the loop task, while the
  // returned handle still needs the label.
  const std::string label = config_.label;
  // This is rejected on the calling thread, before any loop hop.
  if (label.empty()) return fail("a window needs a label");
  auto created = core.call_on_loop([&]() -> Result<void> {
    // The duplicate check and the creation share one loop task, so two builds racing with the same
    // label cannot both pass the check.
    if (core.runtime().has_window(label)) return fail("a window with label `" + label + "` already exists");
    return core.runtime().create_window(std::move(config_));
  });
  if (!created) return created.error();
  // The handle shares the app's core, so it stays valid across threads like any other handle.
  return Window(app.core_, label);
}

}  // namespace tessellane_desktop::shell
