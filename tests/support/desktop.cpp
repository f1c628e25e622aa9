/*
 * Implements the test's side of the headless runtime by taking a LoopHold on the runtime before
 * every touch of its desktop model or host, so the test thread and the loop never work on the same
 * state at once. Event methods hand an event straight to the runtime's host when one is installed
 * and do nothing otherwise. invoke builds an IPC request and gives the host a responder that fills
 * a CallResult's shared state. Scripting methods write failures and answers into the model's maps
 * and lists, and record methods return copies of its fields through with_desktop.
 */
#include "support/desktop.h"

#include <stdexcept>

#include "shell/accelerator.h"

namespace tessellane_desktop::test_support {

using shell::headless::HeadlessDesktop;
using LoopHold = shell::headless::HeadlessRuntime::LoopHold;

// --- CallResult ---------------------------------------------------------------------

bool CallResult::answered() const {
  // Each accessor takes the state's mutex because the responder can fill the state later, from a
  // task on another thread, while the test reads it.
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
  // The predicate guards against spurious wakeups and returns true at once when the answer came
  // before the wait began; false means the timeout passed with no answer.
  return state->changed.wait_for(lock, timeout, [&] { return state->answered; });
}

// --- events --------------------------------------------------------------------------

void Desktop::set_first_instance(bool first) {
  with_desktop([&](HeadlessDesktop& d) { d.first_instance = first; });
}

void Desktop::on_restart(std::function<void()> hook) {
  with_desktop([&](HeadlessDesktop& d) { d.restart_hook = std::move(hook); });
}

// With no host installed the event is dropped and comes back as it was given.
shell::WindowEvent Desktop::fire_window_event(std::string_view label, shell::WindowEvent event) {
  LoopHold hold(runtime_);
  if (auto* host = runtime_.host()) host->on_window_event(label, event);
  return event;
}

void Desktop::fire_tray_event(const shell::TrayIconEvent& event) {
  LoopHold hold(runtime_);
  if (auto* host = runtime_.host()) host->on_tray_event(event);
}

void Desktop::fire_menu_event(std::string_view menu_id) {
  LoopHold hold(runtime_);
  // A check item's mark is flipped in every tray menu that has an entry with this id, before the
  // host hears of the choice, so its handler reads the new state; entries of other kinds with the
  // same id are left alone.
  for (auto& [tray_id, tray] : runtime_.desktop().trays)
    for (auto& entry : tray.config.menu)
      if (entry.kind == shell::MenuEntry::Kind::Check && entry.id == menu_id) entry.checked = !entry.checked;
  if (auto* host = runtime_.host()) host->on_menu_event(menu_id);
}

void Desktop::fire_shortcut(std::string_view text, shell::ShortcutState state) {
  // The text is parsed before the loop is held, so a malformed accelerator throws invalid_argument
  // with the parser's message and never reaches the host.
  auto accelerator = shell::parse_accelerator(text);
  if (!accelerator) throw std::invalid_argument(accelerator.error().message);
  LoopHold hold(runtime_);
  if (auto* host = runtime_.host()) host->on_shortcut(accelerator.value(), state);
}

void Desktop::fire_second_instance(std::vector<std::string> args, std::string cwd) {
  LoopHold hold(runtime_);
  if (auto* host = runtime_.host()) host->on_second_instance(std::move(args), std::move(cwd));
}

CallResult Desktop::invoke(std::string_view label, std::string command, shell::Payload payload,
                           std::optional<std::string> page_url, std::optional<std::string> key, bool from_top_frame) {
  CallResult result;
  // The responder captures the shared state rather than the CallResult, so an answer that arrives
  // after invoke returns still lands where the caller's copy reads it; notify_all runs after the
  // lock is released.
  shell::Responder responder([state = result.state](bool ok, std::string text) {
    {
      std::lock_guard lock(state->mutex);
      state->answered = true;
      state->ok = ok;
      state->text = std::move(text);
    }
    state->changed.notify_all();
  });
  LoopHold hold(runtime_);
  shell::IpcRequest request;
  request.window_label = std::string(label);
  request.from_top_frame = from_top_frame;
  // An explicit page_url wins; otherwise the window's current URL is used, and with no such window
  // the request keeps its default URL.
  if (page_url) {
    request.page_url = std::move(*page_url);
  } else if (const HeadlessWindow* w = runtime_.desktop().find(label)) {
    request.page_url = w->url;
  }
  // Without an explicit key the runtime's run key is used, so the call meets the host's key check
  // as a page's own call would.
  request.key = key ? std::move(*key) : runtime_.config().run_key;
  request.command = std::move(command);
  request.payload = std::move(payload);
  // With no host the request is not delivered, and nothing in this method answers the result.
  if (auto* host = runtime_.host()) host->on_ipc(std::move(request), responder);
  return result;
}

// --- scripting -----------------------------------------------------------------------

void Desktop::fail_op(std::string_view label, shell::WindowOp op, std::string message) {
  // Failures are keyed by window label and the enum's int value, so a second fail_op for the same
  // pair replaces the earlier message.
  with_desktop([&](HeadlessDesktop& d) { d.op_failures[{std::string(label), static_cast<int>(op)}] = std::move(message); });
}

void Desktop::fail_query(std::string_view label, shell::WindowQuery query, std::string message) {
  with_desktop(
      [&](HeadlessDesktop& d) { d.query_failures[{std::string(label), static_cast<int>(query)}] = std::move(message); });
}

// Keyed by the call alone, so a later message for the same call replaces the earlier one.
void Desktop::fail_call(Call call, std::string message) {
  with_desktop([&](HeadlessDesktop& d) { d.call_failures[call] = std::move(message); });
}

// Only the three failure maps are emptied; queued dialog answers, the monitor and tray state stay
// as they are.
void Desktop::clear_failures() {
  with_desktop([&](HeadlessDesktop& d) {
    d.op_failures.clear();
    d.query_failures.clear();
    d.call_failures.clear();
  });
}

void Desktop::answer_save_dialog(std::optional<std::filesystem::path> answer) {
  // Each answer is appended after those already queued.
  with_desktop([&](HeadlessDesktop& d) { d.dialog_answers.push_back(std::move(answer)); });
}

void Desktop::set_primary_monitor(shell::Monitor monitor) {
  with_desktop([&](HeadlessDesktop& d) { d.monitor = monitor; });
}

void Desktop::set_tray_shown(std::string_view id, bool shown) {
  with_desktop([&](HeadlessDesktop& d) {
    // An unknown tray id is ignored rather than adding a tray.
    if (auto it = d.trays.find(id); it != d.trays.end()) it->second.shown = shown;
  });
}

void Desktop::update_window(std::string_view label, const std::function<void(HeadlessWindow&)>& change) {
  with_desktop([&](HeadlessDesktop& d) {
    // An unknown label is ignored; the change edits the live window in place, with the loop held.
    if (HeadlessWindow* w = d.find(label)) change(*w);
  });
}

// --- records ------------------------------------------------------------------------

std::optional<HeadlessWindow> Desktop::window(std::string_view label) const {
  // A copy is returned so the test can read it after the hold is released.
  return with_desktop([&](HeadlessDesktop& d) -> std::optional<HeadlessWindow> {
    const HeadlessWindow* w = d.find(label);
    if (!w) return std::nullopt;
    return *w;
  });
}

std::vector<std::string> Desktop::window_labels() const {
  return with_desktop([](HeadlessDesktop& d) {
    std::vector<std::string> labels;
    for (const auto& [label, w] : d.windows) labels.push_back(label);
    return labels;
  });
}

std::vector<shell::WindowConfig> Desktop::created_windows() const {
  return with_desktop([](HeadlessDesktop& d) { return d.created; });
}
std::vector<std::string> Desktop::log() const {
  return with_desktop([](HeadlessDesktop& d) { return d.log; });
}
void Desktop::clear_log() {
  with_desktop([](HeadlessDesktop& d) { d.log.clear(); });
}
std::vector<Emitted> Desktop::emits() const {
  return with_desktop([](HeadlessDesktop& d) { return d.emits; });
}
std::vector<std::vector<unsigned char>> Desktop::clipboard_images() const {
  return with_desktop([](HeadlessDesktop& d) { return d.clipboard; });
}
std::vector<std::string> Desktop::opened_urls() const {
  return with_desktop([](HeadlessDesktop& d) { return d.opened; });
}
std::optional<HeadlessTray> Desktop::tray(std::string_view id) const {
  return with_desktop([&](HeadlessDesktop& d) -> std::optional<HeadlessTray> {
    const auto it = d.trays.find(id);
    if (it == d.trays.end()) return std::nullopt;
    return it->second;
  });
}
std::vector<shell::Accelerator> Desktop::shortcuts() const {
  return with_desktop([](HeadlessDesktop& d) { return d.shortcuts; });
}
std::vector<shell::SaveDialogOptions> Desktop::save_dialogs() const {
  return with_desktop([](HeadlessDesktop& d) { return d.dialogs; });
}
std::vector<int> Desktop::exit_requests() const {
  return with_desktop([](HeadlessDesktop& d) { return d.exits; });
}
int Desktop::restarts() const {
  return with_desktop([](HeadlessDesktop& d) { return d.restarts; });
}
bool Desktop::running() const {
  return with_desktop([](HeadlessDesktop& d) { return d.running; });
}

}  // namespace tessellane_desktop::test_support
