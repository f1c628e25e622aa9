// The headless runtime's life: the loop, posting to it, exit and restart.
#include <algorithm>

#include "shell/headless/headless_runtime.h"

namespace tessellane_desktop::shell::headless {
namespace {

// The runtimes whose loop the current thread holds (innermost last).
thread_local std::vector<const HeadlessRuntime*> held_loops;

}  // namespace

// Takes the recursive mutex first, then pushes this runtime onto the thread-local held_loops, so
// is_main_thread() turns true for this thread only once the lock is really held. The destructor
// pops the last entry, which matches because holds on one thread nest in stack order.
HeadlessRuntime::LoopHold::LoopHold(const HeadlessRuntime& runtime) : lock_(runtime.loop_) {
  held_loops.push_back(&runtime);
}

HeadlessRuntime::LoopHold::~LoopHold() { held_loops.pop_back(); }

// The default primary monitor is 1920x1080 at scale 1.0, with a work area 40 pixels shorter.
// create_window copies this scale factor into every new window.
HeadlessDesktop::HeadlessDesktop() {
  monitor.rect = {{0, 0}, {1920, 1080}};
  monitor.work_area = {{0, 0}, {1920, 1040}};
  monitor.scale_factor = 1.0;
}

HeadlessWindow* HeadlessDesktop::find(std::string_view label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

Result<void> HeadlessDesktop::scripted(Call call) const {
  const auto it = call_failures.find(call);
  if (it != call_failures.end()) return fail(it->second);
  return success();
}

HeadlessRuntime::HeadlessRuntime() : main_thread_(std::this_thread::get_id()) {}

HeadlessRuntime::~HeadlessRuntime() = default;

void HeadlessRuntime::configure(const RuntimeConfig& config, RuntimeHost* host) {
  LoopHold hold(*this);
  config_ = config;
  host_ = host;
}

Result<bool> HeadlessRuntime::acquire_single_instance() {
  LoopHold hold(*this);
  return desktop_.first_instance;
}

// held_loops is thread_local, so holding some other runtime's loop does not count. Only this
// runtime's own entry on the current thread, or being the constructing thread, makes this true.
bool HeadlessRuntime::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_ ||
         std::find(held_loops.begin(), held_loops.end(), this) != held_loops.end();
}

// Checks queue_posts_ under a bare lock so the queued case never marks the thread as holding the
// loop. notify_all wakes a run() waiting for work.
void HeadlessRuntime::post(std::function<void()> job) {
  {
    std::lock_guard lock(loop_);
    if (queue_posts_) {
      queue_.push_back(std::move(job));
      wake_.notify_all();
      return;
    }
  }
  LoopHold hold(*this);
  job();
}

// Each job runs outside the short queue lock but inside a LoopHold. A job that posts while queuing
// is on adds to the same queue, so this call runs it too before returning.
std::size_t HeadlessRuntime::pump() {
  std::size_t ran = 0;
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

// The loop breaks only when the queue is empty, so jobs queued before or after request_exit still
// drain. For example, request_exit(3) with two jobs queued runs both and then returns 3. Resetting
// exit_code_ makes a later run() wait for a new request_exit.
int HeadlessRuntime::run() {
  {
    LoopHold hold(*this);
    desktop_.running = true;
    if (host_) host_->on_ready();
  }
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::recursive_mutex> lock(loop_);
      wake_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    LoopHold hold(*this);
    job();
  }
  LoopHold hold(*this);
  desktop_.running = false;
  const int code = *exit_code_;
  exit_code_.reset();
  return code;
}

void HeadlessRuntime::start() {
  LoopHold hold(*this);
  desktop_.running = true;
  if (host_) host_->on_ready();
}

// Every code is recorded in exits, even when no run() is waiting.
void HeadlessRuntime::request_exit(int code) {
  LoopHold hold(*this);
  desktop_.exits.push_back(code);
  exit_code_ = code;
  wake_.notify_all();
}

// The hook is copied under the loop and called after releasing it, so other threads can take the
// loop while it runs. If the hook throws, that exception leaves instead of Restarted, but the
// restart is already counted.
void HeadlessRuntime::restart() {
  std::function<void()> hook;
  {
    LoopHold hold(*this);
    ++desktop_.restarts;
    hook = desktop_.restart_hook;
  }
  if (hook) hook();
  throw Restarted();
}

void HeadlessRuntime::queue_posts(bool on) {
  LoopHold hold(*this);
  queue_posts_ = on;
}

}  // namespace tessellane_desktop::shell::headless
