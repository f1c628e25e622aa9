#pragma once
// The test's side of the headless runtime: it plays the desktop around the
// program under test. It fires events into the framework (window events,
// tray clicks, menu choices with a check item's mark flipped first as a real
// menu does, shortcuts, second starts, command calls from pages), scripts
// failures and answers (a window's operation or query, any runtime call, the
// save dialog's answers), and reads what the program did (windows and their
// state, the operation log, emits, clipboard images, opened URLs, trays,
// shortcuts, dialogs, exit requests, restarts). Every read is a copy taken
// with the loop held.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/headless/headless_runtime.h"
#include "support/patience.h"

namespace tessellane_desktop::test_support {

using shell::headless::Call;
using shell::headless::Emitted;
using shell::headless::HeadlessTray;
using shell::headless::HeadlessWindow;

// The answer a page got for a call; answers given later (from a task) land
// here too, so wait() for those.
class CallResult {
 public:
  bool answered() const;
  bool ok() const;               // resolved
  std::string text() const;      // the JSON text, or the rejection
  // Waits up to `timeout` for the answer; returns answered().
  bool wait(std::chrono::milliseconds timeout = kPatience) const;

  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false, ok = false;
    std::string text;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

class Desktop {
 public:
  explicit Desktop(shell::headless::HeadlessRuntime& runtime) : runtime_(runtime) {}

  shell::headless::HeadlessRuntime& runtime() const { return runtime_; }

  // --- the loop -----------------------------------------------------------------
  void queue_posts(bool on) { runtime_.queue_posts(on); }
  std::size_t pump() { return runtime_.pump(); }
  // Whether acquire_single_instance() answers "first instance" (default true).
  void set_first_instance(bool first);
  void on_restart(std::function<void()> hook);

  // --- events into the framework, on the calling thread with the loop held ---------
  shell::WindowEvent fire_window_event(std::string_view label, shell::WindowEvent event);
  void fire_tray_event(const shell::TrayIconEvent& event);
  void fire_menu_event(std::string_view menu_id);
  void fire_shortcut(std::string_view text, shell::ShortcutState state);
  void fire_second_instance(std::vector<std::string> args, std::string cwd);
  // A command call from the page of window `label`. `page_url` defaults to
  // the window's current URL (or "" with no such window), `key` to the run
  // key; `from_top_frame` false makes it a frame's.
  CallResult invoke(std::string_view label, std::string command, shell::Payload payload = shell::Json::object(),
                    std::optional<std::string> page_url = std::nullopt, std::optional<std::string> key = std::nullopt,
                    bool from_top_frame = true);

  // --- scripting ----------------------------------------------------------------
  void fail_op(std::string_view label, shell::WindowOp op, std::string message = "window operation failed");
  void fail_query(std::string_view label, shell::WindowQuery query, std::string message = "window query failed");
  // Makes every such call fail from now on (until clear_failures).
  void fail_call(Call call, std::string message = "failed");
  void clear_failures();
  void answer_save_dialog(std::optional<std::filesystem::path> answer);
  void set_primary_monitor(shell::Monitor monitor);
  // Changes a window's state directly (as the user or the desktop would).
  void update_window(std::string_view label, const std::function<void(HeadlessWindow&)>& change);

  // --- records -------------------------------------------------------------------
  std::optional<HeadlessWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::vector<shell::WindowConfig> created_windows() const;  // in creation order, with their configs
  std::vector<std::string> log() const;
  void clear_log();
  std::vector<Emitted> emits() const;
  std::vector<std::vector<unsigned char>> clipboard_images() const;
  std::vector<std::string> opened_urls() const;
  std::optional<HeadlessTray> tray(std::string_view id) const;
  std::vector<shell::Accelerator> shortcuts() const;
  std::vector<shell::SaveDialogOptions> save_dialogs() const;
  std::vector<int> exit_requests() const;
  int restarts() const;
  bool running() const;

 private:
  // Reads or changes the model with the loop held.
  template <class F>
  auto with_desktop(F&& f) const {
    shell::headless::HeadlessRuntime::LoopHold hold(runtime_);
    return f(runtime_.desktop());
  }

  shell::headless::HeadlessRuntime& runtime_;
};

}  // namespace tessellane_desktop::test_support
