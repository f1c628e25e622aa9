#pragma once
// HeadlessRuntime: an in-memory Runtime for unit tests of the program's logic.
// It records what the framework asks of it and lets a test play the desktop:
//
//   - windows: created with their WindowConfig and kept with a small state
//     (visible, minimized, maximized, fullscreen, focused, url, size...);
//     every operation is logged as "<label>:<op>", e.g. "main:minimize",
//     "main:navigate http://localhost:5180/", "quick:set_size 300x200";
//   - scripted failures: fail_op / fail_query make one window's operation or
//     query fail (until cleared); fail_next(...) for the other calls;
//   - events into the framework: fire_window_event, fire_tray_event,
//     fire_menu_event (a check item's mark is flipped first, as a real menu
//     does), fire_shortcut, fire_second_instance, invoke (a command call
//     from a page, with the run key and the window's current URL unless given);
//   - records: emits, clipboard images, opened URLs, trays and their
//     tooltips, registered shortcuts, save dialogs shown, exit requests,
//     restarts;
//   - answers: save dialogs answer from a queue (empty queue: cancelled).
//
// Threads. The "event loop" is one recursive mutex. post() runs the job at
// once on the calling thread with the loop held (or queues it when
// queue_posts(true); pump() then runs the queue), and every method of this
// class holds the loop too. is_main_thread() is true on the thread that
// created the runtime and on any thread while it holds the loop, so a watcher
// or supervisor thread under test reaches windows without a pump.
//
// restart() records the restart, calls the hook set with on_restart() and,
// when the hook returns (the default hook does nothing), throws
// headless::Restarted so that the caller never goes on: expect it with
// EXPECT_THROW(..., headless::Restarted) on the thread that restarts.
//
// run() calls on_ready and then runs queued jobs until request_exit; it
// returns the exit code. start() just calls on_ready (TestApp uses it).
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/runtime.h"

namespace tessellane_desktop::shell::headless {

// Thrown by HeadlessRuntime::restart() once the restart is recorded.
struct Restarted : std::runtime_error {
  Restarted() : std::runtime_error("restart") {}
};

struct HeadlessWindow {
  WindowConfig config;
  std::string url;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
  bool always_on_top = false;
  PhysicalSize size;
  std::optional<PhysicalPosition> position;
  double scale_factor = 1.0;
  // The last attention request: nullopt when none or withdrawn.
  std::optional<UserAttention> attention;
};

struct Emitted {
  std::optional<std::string> label;  // nullopt: to every window
  std::string event;
  std::string payload;  // JSON text
};

struct HeadlessTray {
  TrayConfig config;  // the menu keeps the check items' current marks
  std::vector<std::string> tooltips;  // every tooltip set after the build
};

// The answer a page got for a call; answers given later (from a task) land
// here too, so wait() for those.
class CallResult {
 public:
  bool answered() const;
  bool ok() const;               // resolved
  std::string text() const;      // the JSON text, or the rejection
  // Waits up to `timeout` for the answer; returns answered().
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false, ok = false;
    std::string text;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

class HeadlessRuntime final : public Runtime {
 public:
  HeadlessRuntime();
  ~HeadlessRuntime() override;

  // --- Runtime ---------------------------------------------------------------
  void configure(const RuntimeConfig& config, RuntimeHost* host) override;
  Result<bool> acquire_single_instance() override;
  bool is_main_thread() const override;
  void post(std::function<void()> job) override;
  int run() override;
  void request_exit(int code) override;
  [[noreturn]] void restart() override;
  Result<void> create_window(WindowConfig config) override;
  bool has_window(std::string_view label) const override;
  Result<void> window_op(std::string_view label, WindowOp op) override;
  Result<bool> window_query(std::string_view label, WindowQuery query) override;
  Result<void> request_user_attention(std::string_view label, std::optional<UserAttention> kind) override;
  Result<std::string> window_url(std::string_view label) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> set_size(std::string_view label, PhysicalSize size) override;
  Result<void> set_position(std::string_view label, PhysicalPosition position) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;
  Result<double> scale_factor(std::string_view label) override;
  Result<Monitor> primary_monitor() override;
  void hide_async(std::string_view label) override;
  Result<void> emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) override;
  Result<void> create_tray(TrayConfig config) override;
  bool has_tray(std::string_view id) const override;
  Result<void> update_tray_tooltip(std::string_view id, std::string_view text) override;
  Result<bool> menu_item_checked(std::string_view id) override;
  Result<void> register_shortcut(const Accelerator& accelerator) override;
  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) override;
  Result<void> write_clipboard_image(std::span<const unsigned char> encoded) override;
  Result<void> open_url(std::string_view url) override;

  // --- driving it ---------------------------------------------------------------
  void start();  // calls the host's on_ready (the set-up hook)
  void queue_posts(bool on);
  std::size_t pump();  // runs the queued jobs; returns how many ran
  // Whether acquire_single_instance() answers "first instance" (default true).
  void set_first_instance(bool first);
  void on_restart(std::function<void()> hook);

  // Fires into the framework on the calling thread with the loop held.
  WindowEvent fire_window_event(std::string_view label, WindowEvent event);
  void fire_tray_event(const TrayIconEvent& event);
  void fire_menu_event(std::string_view menu_id);
  void fire_shortcut(std::string_view text, ShortcutState state);
  void fire_second_instance(std::vector<std::string> args, std::string cwd);
  // A command call from the page of window `label`. `page_url` defaults to
  // the window's current URL (or "" with no such window), `key` to the run
  // key; `from_top_frame` false makes it a frame's.
  CallResult invoke(std::string_view label, std::string command, Payload payload = Json::object(),
                    std::optional<std::string> page_url = std::nullopt, std::optional<std::string> key = std::nullopt,
                    bool from_top_frame = true);

  // --- scripting ----------------------------------------------------------------
  void fail_op(std::string_view label, WindowOp op, std::string message = "window operation failed");
  void fail_query(std::string_view label, WindowQuery query, std::string message = "window query failed");
  enum class Call { CreateWindow, CreateTray, RegisterShortcut, Clipboard, OpenUrl, Emit, Navigate, Monitor, Tooltip,
                    Attention, SetSize, SetPosition, AlwaysOnTop, Url, ScaleFactor };
  // Makes every such call fail from now on (until clear_failures).
  void fail_call(Call call, std::string message = "failed");
  void clear_failures();
  void answer_save_dialog(std::optional<std::filesystem::path> answer);
  void set_primary_monitor(Monitor monitor);
  // Changes a window's state directly (as the user or the desktop would).
  void update_window(std::string_view label, const std::function<void(HeadlessWindow&)>& change);

  // --- records (copies, taken with the loop held) --------------------------------
  std::optional<HeadlessWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::vector<WindowConfig> created_windows() const;  // in creation order, with their configs
  std::vector<std::string> log() const;
  void clear_log();
  std::vector<Emitted> emits() const;
  std::vector<std::vector<unsigned char>> clipboard_images() const;
  std::vector<std::string> opened_urls() const;
  std::optional<HeadlessTray> tray(std::string_view id) const;
  std::vector<Accelerator> shortcuts() const;
  std::vector<SaveDialogOptions> save_dialogs() const;
  std::vector<int> exit_requests() const;
  int restarts() const;
  bool running() const;
  const RuntimeConfig& config() const { return config_; }
  RuntimeHost* host() const { return host_; }

 private:
  class LoopHold;
  HeadlessWindow* find(std::string_view label);
  Result<void> scripted(Call call) const;
  // Applies a scripted-failure check, then `apply` (which answers the log text).
  template <class Apply>
  Result<void> change_window(std::string_view label, Call call, Apply&& apply);
  void log_op(std::string_view label, std::string text);

  mutable std::recursive_mutex loop_;
  std::condition_variable_any wake_;
  std::thread::id main_thread_;
  RuntimeConfig config_;
  RuntimeHost* host_ = nullptr;
  bool first_instance_ = true;
  bool queue_posts_ = false;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  bool running_ = false;
  std::function<void()> restart_hook_;
  int restarts_ = 0;

  std::map<std::string, HeadlessWindow, std::less<>> windows_;
  std::vector<WindowConfig> created_;
  std::vector<std::string> log_;
  std::map<std::pair<std::string, int>, std::string> op_failures_, query_failures_;
  std::map<Call, std::string> call_failures_;
  std::vector<Emitted> emits_;
  std::vector<std::vector<unsigned char>> clipboard_;
  std::vector<std::string> opened_;
  std::map<std::string, HeadlessTray, std::less<>> trays_;
  std::vector<Accelerator> shortcuts_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::vector<SaveDialogOptions> dialogs_;
  std::vector<int> exits_;
  Monitor monitor_;
};

}  // namespace tessellane_desktop::shell::headless
