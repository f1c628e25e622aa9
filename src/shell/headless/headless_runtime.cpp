/*
 * Stands in for the desktop runtime with no windowing system: window, tray, shortcut, dialog and
 * clipboard calls change or record plain state, tests script failures and answers, and they fire
 * the events a desktop would send. Each entry point takes a LoopHold, which locks the recursive
 * loop mutex and marks the thread as holding this runtime's loop. Inside a hold, is_main_thread()
 * is true, and calls back from the host re-enter without deadlock. Posted jobs run at once on the
 * caller's thread unless queue_posts(true) was called; then they wait for pump() or run().
 * invoke() hands a request to the host and returns a CallResult that fills in when the host's
 * responder answers.
 */
#include "shell/headless/headless_runtime.h"

#include <algorithm>
#include <cmath>

#include "shell/accelerator.h"

namespace tessellane_desktop::shell::headless {

namespace {
// The runtimes whose loop the current thread holds (innermost last).
thread_local std::vector<const HeadlessRuntime*> held_loops;

// Names used in the operation log, so a test can match entries such as "main:set_focus"; "?" is
// returned only for a value outside the enum.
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

// Holds the loop: the mutex, and the mark that makes is_main_thread() true.
class HeadlessRuntime::LoopHold {
 public:
  // The lock is taken before the mark is pushed, and the destructor body pops the mark before the
  // member lock_ is released, so the mark is present only while the mutex is held. Holds nest: the
  // recursive mutex lets one thread lock again, and the vector keeps one entry per hold.
  explicit LoopHold(const HeadlessRuntime& rt) : rt_(rt), lock_(rt.loop_) { held_loops.push_back(&rt_); }
  ~LoopHold() { held_loops.pop_back(); }

 private:
  const HeadlessRuntime& rt_;
  std::lock_guard<std::recursive_mutex> lock_;
};

// --- CallResult ---------------------------------------------------------------------

bool CallResult::answered() const {
  // Each reader takes state->mutex because the responder may write the answer from another thread.
  std::lock_guard lock(state->mutex);
  return state->answered;
}
bool CallResult::ok() const {
  std::lock_guard lock(state->mutex);
  return state->ok;
}
std::string CallResult::text() const {
  std::lock_guard lock(state->mutex);
  return state->text;
}
bool CallResult::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state->mutex);
  // True once answered, false if the timeout runs out first; the predicate also covers an answer
  // that came before the wait began.
  return state->changed.wait_for(lock, timeout, [&] { return state->answered; });
}

// --- lifecycle --------------------------------------------------------------------------

HeadlessRuntime::HeadlessRuntime() : main_thread_(std::this_thread::get_id()) {
  // One 1920 x 1080 monitor at scale 1 by default, its work area 40 pixels shorter at the bottom.
  // set_primary_monitor replaces it, and each window takes its scale factor when created.
  monitor_.rect = {{0, 0}, {1920, 1080}};
  monitor_.work_area = {{0, 0}, {1920, 1040}};
  monitor_.scale_factor = 1.0;
}

HeadlessRuntime::~HeadlessRuntime() = default;

void HeadlessRuntime::configure(const RuntimeConfig& config, RuntimeHost* host) {
  LoopHold hold(*this);
  config_ = config;
  // The host may be null; every call to it below checks first.
  host_ = host;
}

Result<bool> HeadlessRuntime::acquire_single_instance() {
  LoopHold hold(*this);
  // Reports what set_first_instance last set.
  return first_instance_;
}

bool HeadlessRuntime::is_main_thread() const {
  // True on the thread that built the runtime. It is also true on any thread while that thread
  // holds a LoopHold on this runtime, so jobs that pump() or run() execute on another thread count
  // as the main thread.
  return std::this_thread::get_id() == main_thread_ ||
         std::find(held_loops.begin(), held_loops.end(), this) != held_loops.end();
}

void HeadlessRuntime::post(std::function<void()> job) {
  {
    std::lock_guard lock(loop_);
    // With queueing on, the job waits for pump() or run() and wakes a waiting run(). Otherwise it
    // runs now on the caller's thread: the short lock is dropped first and the hold takes the loop
    // again.
    if (queue_posts_) {
      queue_.push_back(std::move(job));
      wake_.notify_all();
      return;
    }
  }
  LoopHold hold(*this);
  job();
}

std::size_t HeadlessRuntime::pump() {
  std::size_t ran = 0;
  // Runs jobs until the queue is empty, including jobs posted by earlier jobs, and returns how
  // many ran: with three queued and one of them posting a fourth, it returns 4. The lock is
  // released while each job runs so other threads can post.
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(loop_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    LoopHold hold(*this);
    job();
    ++ran;
  }
}

int HeadlessRuntime::run() {
  {
    LoopHold hold(*this);
    running_ = true;
    if (host_) host_->on_ready();
  }
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::recursive_mutex> lock(loop_);
      // Wakes for a job or an exit code. Jobs still queued when exit is requested all run first:
      // the loop ends only when an exit code is set and the queue is empty.
      wake_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    LoopHold hold(*this);
    job();
  }
  LoopHold hold(*this);
  running_ = false;
  // The code is cleared so that a later run() waits again instead of ending at once.
  const int code = *exit_code_;
  exit_code_.reset();
  return code;
}

void HeadlessRuntime::start() {
  // Marks the runtime running and tells the host it is ready, as run() does, but returns without a
  // loop; queued jobs then run only through pump().
  LoopHold hold(*this);
  running_ = true;
  if (host_) host_->on_ready();
}

void HeadlessRuntime::request_exit(int code) {
  LoopHold hold(*this);
  // Every request is recorded for exit_requests(), and the last one sets the code run() returns.
  exits_.push_back(code);
  exit_code_ = code;
  wake_.notify_all();
}

void HeadlessRuntime::restart() {
  std::function<void()> hook;
  {
    LoopHold hold(*this);
    ++restarts_;
    // The hook is copied under the hold and called after the hold is released. restart() never
    // returns normally: it always ends by throwing Restarted.
    hook = restart_hook_;
  }
  if (hook) hook();
  throw Restarted();
}

void HeadlessRuntime::queue_posts(bool on) {
  LoopHold hold(*this);
  // Affects only later posts; jobs already queued stay until pumped or run.
  queue_posts_ = on;
}

void HeadlessRuntime::set_first_instance(bool first) {
  LoopHold hold(*this);
  first_instance_ = first;
}

void HeadlessRuntime::on_restart(std::function<void()> hook) {
  LoopHold hold(*this);
  restart_hook_ = std::move(hook);
}

// --- windows -------------------------------------------------------------------------------

HeadlessWindow* HeadlessRuntime::find(std::string_view label) {
  // No hold here, because callers already hold the loop. The pointer points into windows_ and
  // stays valid until that window is erased.
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

Result<void> HeadlessRuntime::scripted(Call call) const {
  // A failure set by fail_call stays until clear_failures, so every later call of that kind fails
  // with the same message.
  const auto it = call_failures_.find(call);
  if (it != call_failures_.end()) return fail(it->second);
  return success();
}

void HeadlessRuntime::log_op(std::string_view label, std::string text) {
  // Entries read "label:text".
  log_.push_back(std::string(label) + ":" + std::move(text));
}

Result<void> HeadlessRuntime::create_window(WindowConfig config) {
  LoopHold hold(*this);
  if (auto r = scripted(Call::CreateWindow); !r) return r;
  HeadlessWindow w;
  w.config = config;
  w.url = config.url;
  w.visible = config.visible;
  // A window takes focus only when it is both visible and asked to be focused.
  w.focused = config.visible && config.focused;
  w.always_on_top = config.always_on_top;
  w.position = config.position;
  w.scale_factor = monitor_.scale_factor;
  // The logical inner size becomes physical at the monitor's scale: 800 x 600 at 1.5 is stored as
  // 1200 x 900. Without an inner size, the window keeps the size HeadlessWindow starts with.
  if (config.inner_size)
    w.size = {static_cast<std::uint32_t>(std::lround(config.inner_size->width * w.scale_factor)),
              static_cast<std::uint32_t>(std::lround(config.inner_size->height * w.scale_factor))};
  // Focus is exclusive, so the other windows lose it before the new one is added.
  if (w.focused)
    for (auto& [label, other] : windows_) other.focused = false;
  log_op(config.label, "create " + config.url);
  created_.push_back(config);
  // A label already in use keeps its existing window, because emplace does not replace; the log
  // and created_windows() still record the call.
  windows_.emplace(config.label, std::move(w));
  return success();
}

bool HeadlessRuntime::has_window(std::string_view label) const {
  LoopHold hold(*this);
  return windows_.count(label) > 0;
}

Result<void> HeadlessRuntime::window_op(std::string_view label, WindowOp op) {
  LoopHold hold(*this);
  HeadlessWindow* w = find(label);
  if (!w) return no_window(label);
  // A missing window is reported before any scripted failure. A failure scripted for this label
  // and operation is logged with "(failed)" and leaves the window unchanged.
  if (const auto it = op_failures_.find({std::string(label), static_cast<int>(op)}); it != op_failures_.end()) {
    log_op(label, op_name(op) + " (failed)");
    return fail(it->second);
  }
  log_op(label, op_name(op));
  switch (op) {
    // Minimising and hiding drop focus; showing, with or without activation, does not give it.
    case WindowOp::Minimize: w->minimized = true; w->focused = false; break;
    case WindowOp::Unminimize: w->minimized = false; break;
    case WindowOp::Maximize: w->maximized = true; break;
    case WindowOp::Unmaximize: w->maximized = false; break;
    case WindowOp::Show:
    case WindowOp::ShowWithoutActivating: w->visible = true; break;
    case WindowOp::Hide: w->visible = false; w->focused = false; break;
    case WindowOp::SetFocus:
      for (auto& [other_label, other] : windows_) other.focused = false;
      w->focused = true;
      break;
    case WindowOp::StartDragging: break;
    case WindowOp::Destroy: {
      // The window is erased before the host hears Destroyed, so a host that asks about it then
      // finds it gone.
      windows_.erase(windows_.find(label));
      WindowEvent destroyed;
      destroyed.kind = WindowEventKind::Destroyed;
      if (host_) host_->on_window_event(label, destroyed);
      break;
    }
  }
  return success();
}

Result<bool> HeadlessRuntime::window_query(std::string_view label, WindowQuery query) {
  LoopHold hold(*this);
  const HeadlessWindow* w = find(label);
  if (!w) return no_window(label);
  // Failures are scripted per label and query through fail_query.
  if (const auto it = query_failures_.find({std::string(label), static_cast<int>(query)}); it != query_failures_.end())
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

template <class Apply>
Result<void> HeadlessRuntime::change_window(std::string_view label, Call call, Apply&& apply) {
  LoopHold hold(*this);
  HeadlessWindow* w = find(label);
  if (!w) return no_window(label);
  // A missing window is reported first, then a scripted failure for the call; only then does apply
  // run, and the text it returns becomes the log entry.
  if (auto r = scripted(call); !r) return r;
  log_op(label, apply(*w));
  return success();
}

Result<void> HeadlessRuntime::request_user_attention(std::string_view label, std::optional<UserAttention> kind) {
  return change_window(label, Call::Attention, [&](HeadlessWindow& w) {
    w.attention = kind;
    return std::string(!kind ? "attention none"
                       : *kind == UserAttention::Critical ? "attention critical"
                                                          : "attention informational");
  });
}

Result<std::string> HeadlessRuntime::window_url(std::string_view label) {
  LoopHold hold(*this);
  const HeadlessWindow* w = find(label);
  if (!w) return no_window(label);
  if (auto r = scripted(Call::Url); !r) return r.error();
  // The address last set by create_window or navigate; no page loads here, so it never changes by
  // itself.
  return w->url;
}

Result<void> HeadlessRuntime::navigate(std::string_view label, std::string_view url) {
  return change_window(label, Call::Navigate, [&](HeadlessWindow& w) {
    w.url = std::string(url);
    return "navigate " + w.url;
  });
}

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

Result<double> HeadlessRuntime::scale_factor(std::string_view label) {
  LoopHold hold(*this);
  const HeadlessWindow* w = find(label);
  if (!w) return no_window(label);
  // Fixed when the window was created; a later set_primary_monitor leaves existing windows at
  // their old scale.
  if (auto r = scripted(Call::ScaleFactor); !r) return r.error();
  return w->scale_factor;
}

Result<Monitor> HeadlessRuntime::primary_monitor() {
  LoopHold hold(*this);
  if (auto r = scripted(Call::Monitor); !r) return r.error();
  return monitor_;
}

void HeadlessRuntime::hide_async(std::string_view label) {
  LoopHold hold(*this);
  HeadlessWindow* w = find(label);
  // Unlike the other operations, this one is silent on a missing window and cannot be scripted to
  // fail.
  if (!w) return;
  log_op(label, "hide_async");
  w->visible = false;
  w->focused = false;
}

// --- events, tray, shortcut, dialogs, clipboard, opener ---------------------------------------

Result<void> HeadlessRuntime::emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) {
  LoopHold hold(*this);
  // The scripted failure is checked before the window, so with both present the scripted message
  // wins. An event without a label is recorded with no window check.
  if (auto r = scripted(Call::Emit); !r) return r;
  if (label && !find(*label)) return no_window(*label);
  emits_.push_back({std::move(label), std::string(event), std::string(payload_json)});
  return success();
}

Result<void> HeadlessRuntime::create_tray(TrayConfig config) {
  LoopHold hold(*this);
  if (auto r = scripted(Call::CreateTray); !r) return r;
  const std::string id = config.id;
  // A tray id already present keeps its first tray.
  trays_.emplace(id, HeadlessTray{std::move(config), {}});
  return success();
}

bool HeadlessRuntime::has_tray(std::string_view id) const {
  LoopHold hold(*this);
  return trays_.count(id) > 0;
}

Result<void> HeadlessRuntime::update_tray_tooltip(std::string_view id, std::string_view text) {
  LoopHold hold(*this);
  const auto it = trays_.find(id);
  // A missing tray is reported before any scripted failure. On success the text becomes the
  // current tooltip and is appended to the tray's history.
  if (it == trays_.end()) return fail("no tray icon with id \"" + std::string(id) + "\"");
  if (auto r = scripted(Call::Tooltip); !r) return r;
  it->second.config.tooltip = std::string(text);
  it->second.tooltips.emplace_back(text);
  return success();
}

Result<bool> HeadlessRuntime::menu_item_checked(std::string_view id) {
  LoopHold hold(*this);
  // The first check item with this id across all trays answers; plain items never match.
  for (const auto& [tray_id, tray] : trays_)
    for (const auto& entry : tray.config.menu)
      if (entry.kind == MenuEntry::Kind::Check && entry.id == id) return entry.checked;
  return fail("no check item with id \"" + std::string(id) + "\"");
}

Result<void> HeadlessRuntime::register_shortcut(const Accelerator& accelerator) {
  LoopHold hold(*this);
  if (auto r = scripted(Call::RegisterShortcut); !r) return r;
  shortcuts_.push_back(accelerator);
  return success();
}

std::optional<std::filesystem::path> HeadlessRuntime::save_file_dialog(const SaveDialogOptions& options) {
  LoopHold hold(*this);
  // Each dialog is recorded whether or not an answer is queued. Answers are used in the order
  // queued; with none left the result is nullopt, the same as a queued nullopt.
  dialogs_.push_back(options);
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

Result<void> HeadlessRuntime::write_clipboard_image(std::span<const unsigned char> encoded) {
  LoopHold hold(*this);
  if (auto r = scripted(Call::Clipboard); !r) return r;
  clipboard_.emplace_back(encoded.begin(), encoded.end());
  return success();
}

Result<void> HeadlessRuntime::open_url(std::string_view url) {
  LoopHold hold(*this);
  if (auto r = scripted(Call::OpenUrl); !r) return r;
  opened_.emplace_back(url);
  return success();
}

// --- firing events --------------------------------------------------------------------------

WindowEvent HeadlessRuntime::fire_window_event(std::string_view label, WindowEvent event) {
  LoopHold hold(*this);
  // The event is returned after the host has seen it, so a test can read what the host set on it,
  // such as close_prevented.
  if (host_) host_->on_window_event(label, event);
  return event;
}

void HeadlessRuntime::fire_tray_event(const TrayIconEvent& event) {
  LoopHold hold(*this);
  if (host_) host_->on_tray_event(event);
}

void HeadlessRuntime::fire_menu_event(std::string_view menu_id) {
  LoopHold hold(*this);
  // Every check item with this id, in every tray, flips before the host hears of it, so the host
  // reads the new state.
  for (auto& [tray_id, tray] : trays_)
    for (auto& entry : tray.config.menu)
      if (entry.kind == MenuEntry::Kind::Check && entry.id == menu_id) entry.checked = !entry.checked;
  if (host_) host_->on_menu_event(menu_id);
}

void HeadlessRuntime::fire_shortcut(std::string_view text, ShortcutState state) {
  // The text is parsed before the loop is taken. Text that does not parse throws
  // std::invalid_argument, and the host hears nothing.
  auto accelerator = parse_accelerator(text);
  if (!accelerator) throw std::invalid_argument(accelerator.error().message);
  LoopHold hold(*this);
  if (host_) host_->on_shortcut(accelerator.value(), state);
}

void HeadlessRuntime::fire_second_instance(std::vector<std::string> args, std::string cwd) {
  LoopHold hold(*this);
  if (host_) host_->on_second_instance(std::move(args), std::move(cwd));
}

CallResult HeadlessRuntime::invoke(std::string_view label, std::string command, Payload payload,
                                   std::optional<std::string> page_url, std::optional<std::string> key,
                                   bool from_top_frame) {
  CallResult result;
  // The responder writes into state shared with the returned CallResult, under its mutex, and
  // wakes waiters. It may answer after invoke() returns and from any thread; with no host
  // configured, it never answers.
  Responder responder([state = result.state](bool ok, std::string text) {
    {
      std::lock_guard lock(state->mutex);
      state->answered = true;
      state->ok = ok;
      state->text = std::move(text);
    }
    state->changed.notify_all();
  });
  LoopHold hold(*this);
  IpcRequest request;
  request.window_label = std::string(label);
  request.from_top_frame = from_top_frame;
  // Without an explicit page address, the window's current one is used; a missing window leaves it
  // empty.
  if (page_url) {
    request.page_url = std::move(*page_url);
  } else if (const HeadlessWindow* w = find(label)) {
    request.page_url = w->url;
  }
  // Without a key, the run key stored by configure() is sent.
  request.key = key ? std::move(*key) : config_.run_key;
  request.command = std::move(command);
  request.payload = std::move(payload);
  if (host_) host_->on_ipc(std::move(request), responder);
  return result;
}

// --- scripting and records -------------------------------------------------------------------

void HeadlessRuntime::fail_op(std::string_view label, WindowOp op, std::string message) {
  LoopHold hold(*this);
  // Scripted per label and operation; a later call for the same pair replaces the message.
  op_failures_[{std::string(label), static_cast<int>(op)}] = std::move(message);
}

void HeadlessRuntime::fail_query(std::string_view label, WindowQuery query, std::string message) {
  LoopHold hold(*this);
  query_failures_[{std::string(label), static_cast<int>(query)}] = std::move(message);
}

void HeadlessRuntime::fail_call(Call call, std::string message) {
  LoopHold hold(*this);
  call_failures_[call] = std::move(message);
}

// Clears all three kinds of scripted failure; queued dialog answers are kept.
void HeadlessRuntime::clear_failures() {
  LoopHold hold(*this);
  op_failures_.clear();
  query_failures_.clear();
  call_failures_.clear();
}

void HeadlessRuntime::answer_save_dialog(std::optional<std::filesystem::path> answer) {
  LoopHold hold(*this);
  // Answers queue in order, and each save_file_dialog call uses the oldest one.
  dialog_answers_.push_back(std::move(answer));
}

void HeadlessRuntime::set_primary_monitor(Monitor monitor) {
  LoopHold hold(*this);
  monitor_ = monitor;
}

void HeadlessRuntime::update_window(std::string_view label, const std::function<void(HeadlessWindow&)>& change) {
  LoopHold hold(*this);
  // A missing window is ignored.
  if (HeadlessWindow* w = find(label)) change(*w);
}

std::optional<HeadlessWindow> HeadlessRuntime::window(std::string_view label) const {
  LoopHold hold(*this);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // Returns a copy, so later changes to the runtime do not show in it.
  return it->second;
}

std::vector<std::string> HeadlessRuntime::window_labels() const {
  LoopHold hold(*this);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

std::vector<WindowConfig> HeadlessRuntime::created_windows() const {
  LoopHold hold(*this);
  return created_;
}

std::vector<std::string> HeadlessRuntime::log() const {
  LoopHold hold(*this);
  return log_;
}

void HeadlessRuntime::clear_log() {
  LoopHold hold(*this);
  log_.clear();
}

std::vector<Emitted> HeadlessRuntime::emits() const {
  LoopHold hold(*this);
  return emits_;
}

std::vector<std::vector<unsigned char>> HeadlessRuntime::clipboard_images() const {
  LoopHold hold(*this);
  return clipboard_;
}

std::vector<std::string> HeadlessRuntime::opened_urls() const {
  LoopHold hold(*this);
  return opened_;
}

std::optional<HeadlessTray> HeadlessRuntime::tray(std::string_view id) const {
  LoopHold hold(*this);
  const auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

std::vector<Accelerator> HeadlessRuntime::shortcuts() const {
  LoopHold hold(*this);
  return shortcuts_;
}

std::vector<SaveDialogOptions> HeadlessRuntime::save_dialogs() const {
  LoopHold hold(*this);
  return dialogs_;
}

std::vector<int> HeadlessRuntime::exit_requests() const {
  LoopHold hold(*this);
  return exits_;
}

int HeadlessRuntime::restarts() const {
  LoopHold hold(*this);
  return restarts_;
}

bool HeadlessRuntime::running() const {
  LoopHold hold(*this);
  return running_;
}

}  // namespace tessellane_desktop::shell::headless
