#pragma once
// HeadlessRuntime: an in-memory Runtime for unit tests of the program's
// logic. It keeps a small model of the desktop (HeadlessDesktop): windows
// with their state (visible, minimized, maximized, focused, url, size...),
// trays, shortcuts, what was emitted, copied, opened and asked, and the
// failures a test has scripted. Every window operation is logged as
// "<label>:<op>", e.g. "main:minimize", "main:navigate http://localhost:5180/",
// "quick:set_size 300x200". The test side (tests/support/desktop.h) reads and
// scripts that model and fires events into the framework.
//
// Threads. The "event loop" is one recursive mutex (LoopHold). post() runs
// the job at once on the calling thread with the loop held, or queues it when
// queue_posts(true) (pump() then runs the queue), and every method of this
// class holds the loop too. is_main_thread() is true on the thread that
// created the runtime and on any thread while it holds the loop, so a watcher
// or supervisor thread under test reaches windows without a pump.
//
// restart() counts the restart, calls the desktop's restart hook and, when
// the hook returns, throws headless::Restarted so that the caller never goes
// on: expect it with EXPECT_THROW(..., headless::Restarted).
//
// run() calls on_ready and then runs queued jobs until request_exit; it
// returns the exit code. start() just calls on_ready.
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
#include <utility>
#include <vector>

#include "shell/runtime.h"

namespace tessellane_desktop::shell::headless {

// Thrown by HeadlessRuntime::restart() once the restart is counted.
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
  bool shown = true;  // false: the desktop has no notification area to show it
};

// The runtime calls whose failure a test can script.
enum class Call { CreateWindow, CreateTray, RegisterShortcut, Clipboard, OpenUrl, Emit, Navigate, Monitor, Tooltip,
                  Attention, SetSize, SetPosition, AlwaysOnTop, Url, ScaleFactor };

// The model of the desktop the runtime works on; touched with the loop held.
struct HeadlessDesktop {
  std::map<std::string, HeadlessWindow, std::less<>> windows;
  std::vector<WindowConfig> created;  // in creation order
  std::vector<std::string> log;
  std::map<std::pair<std::string, int>, std::string> op_failures, query_failures;  // (label, op) -> text
  std::map<Call, std::string> call_failures;
  std::vector<Emitted> emits;
  std::vector<std::vector<unsigned char>> clipboard;
  std::vector<std::string> opened;
  std::map<std::string, HeadlessTray, std::less<>> trays;
  std::vector<Accelerator> shortcuts;
  std::deque<std::optional<std::filesystem::path>> dialog_answers;  // empty: cancelled
  std::vector<SaveDialogOptions> dialogs;
  std::vector<int> exits;
  Monitor monitor;
  bool first_instance = true;
  std::function<void()> restart_hook;
  int restarts = 0;
  bool running = false;

  HeadlessDesktop();
  HeadlessWindow* find(std::string_view label);
  // The scripted failure of a call, if any.
  Result<void> scripted(Call call) const;
  void log_op(std::string_view label, std::string text) { log.push_back(std::string(label) + ":" + std::move(text)); }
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
  bool tray_shown(std::string_view id) const override;
  Result<void> update_tray_tooltip(std::string_view id, std::string_view text) override;
  Result<bool> menu_item_checked(std::string_view id) override;
  Result<void> register_shortcut(const Accelerator& accelerator) override;
  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) override;
  Result<void> write_clipboard_image(std::span<const unsigned char> encoded) override;
  Result<void> open_url(std::string_view url) override;

  // --- the loop -----------------------------------------------------------------
  // Holds the loop: the mutex, and the mark that makes is_main_thread() true.
  class LoopHold {
   public:
    explicit LoopHold(const HeadlessRuntime& runtime);
    ~LoopHold();
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

   private:
    std::lock_guard<std::recursive_mutex> lock_;
  };
  void start();  // calls the host's on_ready (the set-up hook)
  void queue_posts(bool on);
  std::size_t pump();  // runs the queued jobs; returns how many ran

  // The model and the framework's side of the runtime, for the test side;
  // only with the loop held.
  HeadlessDesktop& desktop() { return desktop_; }
  const HeadlessDesktop& desktop() const { return desktop_; }
  const RuntimeConfig& config() const { return config_; }
  RuntimeHost* host() const { return host_; }

 private:
  // Applies a scripted-failure check, then `apply` (which answers the log text).
  template <class Apply>
  Result<void> change_window(std::string_view label, Call call, Apply&& apply);

  mutable std::recursive_mutex loop_;
  std::condition_variable_any wake_;
  std::thread::id main_thread_;
  RuntimeConfig config_;
  RuntimeHost* host_ = nullptr;
  bool queue_posts_ = false;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  HeadlessDesktop desktop_;
};

}  // namespace tessellane_desktop::shell::headless
