// The headless runtime's windows: created, changed and queried on the model.
#include <cmath>

#include "shell/headless/headless_runtime.h"

namespace tessellane_desktop::shell::headless {
namespace {

// Gives the text used in log entries. "?" is reached only for a value outside the listed
// enumerators.
std::string op_name(WindowOp op) {
  switch (op) {
    case WindowOp::Minimize: return "minimize";
    case WindowOp::Unminimize: return "unminimize";
    case WindowOp::Maximize: return "maximize";
    case WindowOp::Unmaximize: return "unmaximize";
    case WindowOp::Show: return "show";
    case WindowOp::Hide: return "hide";
    case WindowOp::SetFocus: return "set_focus";
    case WindowOp::StartDragging: return "start_dragging";
    case WindowOp::Destroy: return "destroy";
    case WindowOp::ShowWithoutActivating: return "show_without_activating";
  }
  return "?";
}

// The framework asks only about windows it knows to exist.
Error no_window(std::string_view label) { return fail("window \"" + std::string(label) + "\" is gone"); }

}  // namespace

// The scripted failure is checked before anything is recorded, so a failed creation leaves no log
// entry, no created entry and no window. inner_size is multiplied by the monitor's scale factor
// and rounded: 300x200 at 1.25 gives 375x250. Without inner_size, size keeps its default. A window
// is focused only when it is both visible and configured focused.
Result<void> HeadlessRuntime::create_window(WindowConfig config) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::CreateWindow); !r) return r;
  HeadlessWindow w;
  w.config = config;
  w.url = config.url;
  w.visible = config.visible;
  w.focused = config.visible && config.focused;
  w.always_on_top = config.always_on_top;
  w.position = config.position;
  w.scale_factor = desktop_.monitor.scale_factor;
  if (config.inner_size)
    w.size = {static_cast<std::uint32_t>(std::lround(config.inner_size->width * w.scale_factor)),
              static_cast<std::uint32_t>(std::lround(config.inner_size->height * w.scale_factor))};
  // Focusing the new window clears focus on all the others, keeping at most one window focused.
  if (w.focused)
    for (auto& [label, other] : desktop_.windows) other.focused = false;
  desktop_.log_op(config.label, "create " + config.url);
  desktop_.created.push_back(config);
  // emplace leaves an existing window with the same label in place, though the call is still
  // logged and appended to created.
  desktop_.windows.emplace(config.label, std::move(w));
  return success();
}

bool HeadlessRuntime::has_window(std::string_view label) const {
  LoopHold hold(*this);
  return desktop_.windows.count(label) > 0;
}

// A missing window fails before any scripted failure is looked up, and nothing is logged. A
// scripted failure keyed by (label, op as int) logs "<op> (failed)" and leaves the window's state
// untouched.
Result<void> HeadlessRuntime::window_op(std::string_view label, WindowOp op) {
  LoopHold hold(*this);
  HeadlessWindow* w = desktop_.find(label);
  if (!w) return no_window(label);
  if (const auto it = desktop_.op_failures.find({std::string(label), static_cast<int>(op)}); it != desktop_.op_failures.end()) {
    desktop_.log_op(label, op_name(op) + " (failed)");
    return fail(it->second);
  }
  desktop_.log_op(label, op_name(op));
  // Minimize and Hide drop focus, while Show, ShowWithoutActivating and Unminimize never give it
  // back. Only SetFocus focuses, after clearing every other window.
  switch (op) {
    case WindowOp::Minimize: w->minimized = true; w->focused = false; break;
    case WindowOp::Unminimize: w->minimized = false; break;
    case WindowOp::Maximize: w->maximized = true; break;
    case WindowOp::Unmaximize: w->maximized = false; break;
    case WindowOp::Show:
    case WindowOp::ShowWithoutActivating: w->visible = true; break;
    case WindowOp::Hide: w->visible = false; w->focused = false; break;
    case WindowOp::SetFocus:
      for (auto& [other_label, other] : desktop_.windows) other.focused = false;
      w->focused = true;
      break;
    case WindowOp::StartDragging: break;
    // The window is erased before the host hears of it, so a handler calling has_window(label)
    // sees false. find cannot return end here because the window was found above under the same
    // hold.
    case WindowOp::Destroy: {
      desktop_.windows.erase(desktop_.windows.find(label));
      WindowEvent destroyed;
      destroyed.kind = WindowEventKind::Destroyed;
      if (host_) host_->on_window_event(label, destroyed);
      break;
    }
  }
  return success();
}

// Queries are never logged. A failure scripted per (label, query as int) applies only once the
// window is known to exist.
Result<bool> HeadlessRuntime::window_query(std::string_view label, WindowQuery query) {
  LoopHold hold(*this);
  const HeadlessWindow* w = desktop_.find(label);
  if (!w) return no_window(label);
  if (const auto it = desktop_.query_failures.find({std::string(label), static_cast<int>(query)}); it != desktop_.query_failures.end())
    return fail(it->second);
  switch (query) {
    case WindowQuery::IsMaximized: return w->maximized;
    case WindowQuery::IsFullScreen: return w->fullscreen;
    case WindowQuery::IsFocused: return w->focused;
    case WindowQuery::IsMinimized: return w->minimized;
    case WindowQuery::IsVisible: return w->visible;
  }
  return fail("unknown query");
}

// Checks in order: missing window, then the per-call scripted failure (shared by all labels), then
// apply. Only a successful change is logged, with the text apply returns.
template <class Apply>
Result<void> HeadlessRuntime::change_window(std::string_view label, Call call, Apply&& apply) {
  LoopHold hold(*this);
  HeadlessWindow* w = desktop_.find(label);
  if (!w) return no_window(label);
  if (auto r = desktop_.scripted(call); !r) return r;
  desktop_.log_op(label, apply(*w));
  return success();
}

// nullopt withdraws the request and is logged as "attention none".
Result<void> HeadlessRuntime::request_user_attention(std::string_view label, std::optional<UserAttention> kind) {
  return change_window(label, Call::Attention, [&](HeadlessWindow& w) {
    w.attention = kind;
    return std::string(!kind ? "attention none"
                       : *kind == UserAttention::Critical ? "attention critical"
                                                          : "attention informational");
  });
}

// Reading the url is not logged. A scripted Url failure is returned as this call's error.
Result<std::string> HeadlessRuntime::window_url(std::string_view label) {
  LoopHold hold(*this);
  const HeadlessWindow* w = desktop_.find(label);
  if (!w) return no_window(label);
  if (auto r = desktop_.scripted(Call::Url); !r) return r.error();
  return w->url;
}

Result<void> HeadlessRuntime::navigate(std::string_view label, std::string_view url) {
  return change_window(label, Call::Navigate, [&](HeadlessWindow& w) {
    w.url = std::string(url);
    return "navigate " + w.url;
  });
}

// The size is stored as given, with no scaling, unlike inner_size in create_window.
Result<void> HeadlessRuntime::set_size(std::string_view label, PhysicalSize size) {
  return change_window(label, Call::SetSize, [&](HeadlessWindow& w) {
    w.size = size;
    return "set_size " + std::to_string(size.width) + "x" + std::to_string(size.height);
  });
}

Result<void> HeadlessRuntime::set_position(std::string_view label, PhysicalPosition position) {
  return change_window(label, Call::SetPosition, [&](HeadlessWindow& w) {
    w.position = position;
    return "set_position " + std::to_string(position.x) + "," + std::to_string(position.y);
  });
}

Result<void> HeadlessRuntime::set_always_on_top(std::string_view label, bool on_top) {
  return change_window(label, Call::AlwaysOnTop, [&](HeadlessWindow& w) {
    w.always_on_top = on_top;
    return std::string(on_top ? "always_on_top on" : "always_on_top off");
  });
}

// Answers the factor copied from the monitor at creation. A later change to desktop().monitor does
// not reach existing windows.
Result<double> HeadlessRuntime::scale_factor(std::string_view label) {
  LoopHold hold(*this);
  const HeadlessWindow* w = desktop_.find(label);
  if (!w) return no_window(label);
  if (auto r = desktop_.scripted(Call::ScaleFactor); !r) return r.error();
  return w->scale_factor;
}

Result<Monitor> HeadlessRuntime::primary_monitor() {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::Monitor); !r) return r.error();
  return desktop_.monitor;
}

// Unlike window_op, there is no scripted failure here, and an unknown label is ignored silently.
// The log entry reads "hide_async", not "hide".
void HeadlessRuntime::hide_async(std::string_view label) {
  LoopHold hold(*this);
  HeadlessWindow* w = desktop_.find(label);
  if (!w) return;
  desktop_.log_op(label, "hide_async");
  w->visible = false;
  w->focused = false;
}

}  // namespace tessellane_desktop::shell::headless
