#pragma once
// The application's shared core: what the builder collects, what the handles
// and windows reach, and the host side of the runtime. Internal to the
// framework (app.cpp, window.cpp, plugins.cpp); the program uses app.h.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/task_pool.h"

namespace tessellane_desktop::shell {

// The framework's text for a window label that names no window.
Error no_window_error(std::string_view label);

// The JSON text of an event's payload, or why it cannot be sent (a name
// other than letters, digits, '-', '/', ':', '_'; a payload that is no valid text).
Result<std::string> event_payload_text(std::string_view event, const Json& payload);

class AppCore final : public RuntimeHost, public std::enable_shared_from_this<AppCore> {
 public:
  explicit AppCore(std::unique_ptr<Runtime> runtime);
  ~AppCore() override;

  Runtime& runtime() const { return *runtime_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }

  // --- filled by the builder (before build, on one thread) -------------------
  std::string run_key;
  std::vector<Plugin> plugins;
  CommandHandler command_handler;
  SetupHook setup_hook;
  std::vector<WindowEventListener> window_listeners;
  std::map<std::type_index, std::shared_ptr<void>> states;  // fixed once built
  ConfigContext config;

  // --- set by plugins while they are initialised ------------------------------
  SecondInstanceHandler second_instance_handler;
  ShortcutHandler shortcut_handler;

  // --- set by App::run ---------------------------------------------------------
  RunEventHandler run_event_handler;

  // Runs `job` on the event loop and waits for it (at once when already there).
  void run_on_main_thread(const std::function<void()>& job);
  // The same, handing back what `job` returns.
  template <class F>
  auto call_on_loop(F&& job) -> decltype(job()) {
    std::optional<decltype(job())> out;
    run_on_main_thread([&] { out.emplace(job()); });
    return std::move(*out);
  }
  void spawn_task(std::function<void()> job);
  void fire_run_event(RunEvent event);

  // Trays built through AppHandle::build_tray and their handlers, by id.
  struct TrayHandlers {
    MenuEventHandler on_menu;
    TrayEventHandler on_event;
  };
  // What the runtime takes as valid: an id, not in use, check items named once.
  Result<void> check_new_tray(const TrayConfig& config) const;
  // Keeps a built tray's handlers and check items.
  void keep_tray(const TrayConfig& config, TrayHandlers handlers);
  bool has_check_item(std::string_view id) const;
  // The shortcuts registered so far (on the loop only).
  bool has_shortcut(const Accelerator& accelerator) const;
  void keep_shortcut(const Accelerator& accelerator) { shortcuts_.push_back(accelerator); }

  // --- RuntimeHost ------------------------------------------------------------
  void on_ready() override;
  void on_window_event(std::string_view label, const WindowEvent& event) override;
  void on_ipc(IpcRequest request, Responder responder) override;
  void on_menu_event(std::string_view menu_id) override;
  void on_tray_event(const TrayIconEvent& event) override;
  void on_shortcut(const Accelerator& accelerator, ShortcutState state) override;
  void on_second_instance(std::vector<std::string> args, std::string cwd) override;

 private:
  std::unique_ptr<Runtime> runtime_;
  TaskPool pool_;
  mutable std::mutex trays_mutex_;
  std::map<std::string, TrayHandlers, std::less<>> trays_;
  std::vector<std::string> check_items_;
  std::vector<Accelerator> shortcuts_;  // touched on the loop only
};

}  // namespace tessellane_desktop::shell
