#pragma once
// The application: builder, handle and run. The builder assembles plugins,
// the command handler, managed state and hooks; build() initialises the
// plugins in registration order (the single-instance check first); run()
// hands the calling thread to the event loop for good.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/config.h"
#include "shell/ipc.h"
#include "shell/json.h"
#include "shell/result.h"
#include "shell/runtime.h"
#include "shell/window.h"

namespace tessellane_desktop::shell {

class AppCore;
namespace plugins {
struct Access;  // the framework's own plugins reach the core through it
}

// Prints `message` on standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

enum class RunEvent { Ready, ExitRequested, Exit };

class AppHandle;
using TrayEventHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;
using MenuEventHandler = std::function<void(const AppHandle&, std::string_view menu_id)>;


class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<AppCore> core, std::string id) : core_(std::move(core)), id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  Result<void> set_tooltip(std::string_view text) const;
  // Whether a notification area shows the icon now (false when the query fails).
  bool is_shown() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string id_;
};

// Collects a tray icon's settings, with the framework's defaults (no icon,
// no tooltip, no menu, the menu on either button); build() puts it in the
// notification area.
class TrayBuilder {
 public:
  explicit TrayBuilder(std::string id) { config_.id = std::move(id); }
  TrayBuilder& icon(Icon icon) {
    config_.icon = std::move(icon);
    return *this;
  }
  TrayBuilder& tooltip(std::string text) {
    config_.tooltip = std::move(text);
    return *this;
  }
  TrayBuilder& menu(std::vector<MenuEntry> entries) {
    config_.menu = std::move(entries);
    return *this;
  }
  TrayBuilder& menu_on_left_click(bool on) {
    config_.menu_on_left_click = on;
    return *this;
  }
  const TrayConfig& config() const { return config_; }

  // `on_menu` gets the ids of the chosen menu entries (a check item's mark is
  // already flipped), `on_event` the icon's pointer events.
  Result<void> build(const AppHandle& app, MenuEventHandler on_menu, TrayEventHandler on_event) &&;

 private:
  TrayConfig config_;
};

// Any thread may clone and use it.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The managed state of type T (registered with AppBuilder::manage<T>).
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_ptr(typeid(T)));
  }

  std::optional<Window> get_window(std::string_view label) const;
  void exit(int code) const;
  [[noreturn]] void restart() const;
  // The per-user configuration folder joined with the identifier; nullopt
  // when the system has none.
  std::optional<std::filesystem::path> app_config_dir() const;
  // To every page of every window.
  Result<void> emit(std::string_view event, const Json& payload) const;
  // The same with a payload that is JSON text already (checked, not rewritten).
  Result<void> emit_json(std::string_view event, std::string json_text) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;
  // Puts a tray icon in the notification area; `on_menu` gets the ids of the
  // chosen menu entries (a check item's mark is already flipped), `on_event`
  // the icon's pointer events.
  Result<void> build_tray(TrayConfig config, MenuEventHandler on_menu, TrayEventHandler on_event) const;
  Result<bool> menu_item_checked(std::string_view id) const;
  const std::optional<Icon>& default_window_icon() const;
  const ConfigContext& config() const;
  Result<Monitor> primary_monitor() const;

  // Plugins' operations.
  Result<void> register_shortcut(std::string_view text) const;          // global-shortcut
  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) const;  // dialog
  Result<void> write_clipboard_image(std::span<const unsigned char> encoded) const;  // clipboard-manager
  Result<void> open_url(std::string_view url) const;                    // opener

  // Runs `job` on the event loop and waits for it (at once when already there).
  void run_on_main_thread(const std::function<void()>& job) const;
  bool on_main_thread() const;
  // Runs `job` on a worker of the framework's task pool (async commands).
  void spawn_task(std::function<void()> job) const;

  // A handle that does not keep the application alive: for callbacks the
  // application itself holds (a window's handlers), which a strong handle
  // would keep alive for good.
  class Weak {
   public:
    // The application, or nothing when it is gone.
    std::optional<AppHandle> lock() const;

   private:
    friend class AppHandle;
    std::weak_ptr<AppCore> core_;
  };
  Weak weak() const;

 private:
  friend class AppBuilder;
  friend class App;
  friend class Window;
  friend class WebviewWindowBuilder;
  friend struct plugins::Access;
  void* state_ptr(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

using SecondInstanceHandler = std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
using ShortcutHandler = std::function<void(const AppHandle&, const Accelerator&, ShortcutState)>;

struct Plugin {
  std::string name;
  std::vector<std::string> page_scripts;  // injected in every page
  std::function<Result<void>(const AppHandle&)> init;  // may be empty
};

namespace plugins {
// Its init takes the single-instance lock; a later instance hands its
// arguments and working folder over and ends the process there with status 0.
Plugin single_instance(SecondInstanceHandler on_second_start);
// The page effects of the four plugins below are their page scripts; the
// permissions grant none of their commands.
Plugin opener();
Plugin clipboard_manager();
Plugin dialog();
// `handler` serves every shortcut; none is registered until register_shortcut.
Plugin global_shortcut(ShortcutHandler handler);
}  // namespace plugins

// The plugins' page scripts in the order pages get them: by plugin name
// (clipboard-manager, dialog, global-shortcut, opener).
std::vector<std::string> global_page_scripts(const std::vector<Plugin>& plugins);

using SetupHook = std::function<Result<void>(const AppHandle&)>;
using WindowEventListener = std::function<void(const Window&, const WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop; ends the process with the exit code.
  [[noreturn]] void run(RunEventHandler on_run_event);
  // For tests on the headless runtime: runs until exit and returns the code.
  int run_returning(RunEventHandler on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  // Creates the builder with the framework's defaults: a fresh run key, a
  // handler that takes no command, a set-up hook that does nothing.
  explicit AppBuilder(std::unique_ptr<Runtime> runtime);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  AppBuilder& plugin(Plugin plugin);
  AppBuilder& invoke_handler(CommandHandler handler);
  // Registers one object of type T, constructed in place; a second
  // registration of the same type is fatal.
  template <class T, class... Args>
  AppBuilder& manage(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    put_state(typeid(T), std::shared_ptr<void>(object, object.get()));
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventListener listener);

  const std::string& run_key() const;
  const std::vector<Plugin>& plugins() const;

  // Builds the application: initialises the plugins in order. A later
  // instance of the program ends inside this call with status 0.
  Result<App> build(ConfigContext context) &&;

 private:
  void put_state(std::type_index type, std::shared_ptr<void> object);
  std::shared_ptr<AppCore> core_;
};

}  // namespace tessellane_desktop::shell
