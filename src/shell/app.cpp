/*
 * Implements the application core and the handles around it. AppBuilder gathers plugins, handlers
 * and managed state into a shared AppCore. build then hands the runtime its configuration, with
 * the core as callback target, and runs each plugin's init in order, and App::run drives the
 * runtime's loop. The runtime calls back into AppCore's on_* methods for readiness, window, IPC,
 * menu, tray, shortcut and second-instance events, which forward to the registered handlers.
 * AppHandle, Window and TrayIcon share the core, and many of their operations run on the event
 * loop through call_on_loop; tray bookkeeping is guarded by trays_mutex_.
 */
#include "shell/app.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/folders.h"
#include "shell/accelerator.h"
#include "shell/app_core.h"
#include "shell/run_key.h"
#include "shell/url.h"

namespace tessellane_desktop::shell {

// Writes the message and flushes every output stream. It then ends with code 101 through _Exit,
// which runs no atexit handlers and no static destructors.
void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  // Detached threads may still be running: leave without static destructors.
  std::_Exit(101);
}

namespace {

// Event names as pages may listen for them: letters, digits, '-', '/', ':', '_'.
bool valid_event_name(std::string_view event) {
  // Rejects an empty name and checks every byte against the allowed set.
  if (event.empty()) return false;
  for (unsigned char c : event)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

}  // namespace

// Checks the event name first, so the payload is only written for a valid name. A payload that
// cannot be written becomes an error instead of an exception.
Result<std::string> event_payload_text(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return fail("invalid event name \"" + std::string(event) + "\"");
  try {
    return payload.dump();
  } catch (const Json::exception& e) {
    return fail(std::string("event payload cannot be written: ") + e.what());
  }
}

// --- AppCore -------------------------------------------------------------------

AppCore::AppCore(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

AppCore::~AppCore() = default;

// On the main thread the job runs at once; posting it there and waiting would never finish. From
// another thread it is posted, and the caller blocks until it has run. The posted lambda refers to
// `job` and `done` on this stack, which stays valid only because of that wait.
void AppCore::run_on_main_thread(const std::function<void()>& job) {
  if (runtime_->is_main_thread()) {
    job();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  runtime_->post([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

void AppCore::spawn_task(std::function<void()> job) { pool_.spawn(std::move(job)); }

void AppCore::fire_run_event(RunEvent event) {
  if (run_event_handler) run_event_handler(handle(), event);
}

// Refuses an empty id and an id already in use. Check items must also have ids unused by any tray
// and by this menu: if a tray already has a check item "mute", a new menu with a check "mute"
// fails. Other entry kinds are not counted.
Result<void> AppCore::check_new_tray(const TrayConfig& config) const {
  if (config.id.empty()) return fail("a tray icon needs an id");
  std::lock_guard lock(trays_mutex_);
  if (trays_.count(config.id)) return fail("a tray icon with id `" + config.id + "` already exists");
  std::vector<std::string> checks;
  for (const auto& entry : config.menu) {
    if (entry.kind != MenuEntry::Kind::Check) continue;
    if (std::find(check_items_.begin(), check_items_.end(), entry.id) != check_items_.end() ||
        std::find(checks.begin(), checks.end(), entry.id) != checks.end())
      return fail("menu item id `" + entry.id + "` is already used");
    checks.push_back(entry.id);
  }
  return success();
}

// Records check ids and handlers. Called only after the runtime has made the tray, so a failed
// creation leaves no record.
void AppCore::keep_tray(const TrayConfig& config, TrayHandlers handlers) {
  std::lock_guard lock(trays_mutex_);
  for (const auto& entry : config.menu)
    if (entry.kind == MenuEntry::Kind::Check) check_items_.push_back(entry.id);
  trays_[config.id] = std::move(handlers);
}

bool AppCore::has_check_item(std::string_view id) const {
  std::lock_guard lock(trays_mutex_);
  return std::find(check_items_.begin(), check_items_.end(), id) != check_items_.end();
}

// Compares modifiers and canonical key, not text, so "Ctrl+W" and "control + w" count as the same
// shortcut.
bool AppCore::has_shortcut(const Accelerator& accelerator) const {
  return std::any_of(shortcuts_.begin(), shortcuts_.end(), [&](const Accelerator& known) {
    return known.ctrl == accelerator.ctrl && known.alt == accelerator.alt && known.shift == accelerator.shift &&
           known.super == accelerator.super && known.key == accelerator.key;
  });
}

// A failing setup hook ends the process, so Ready only fires after setup succeeded or when there
// is no hook.
void AppCore::on_ready() {
  if (setup_hook) {
    const auto result = setup_hook(handle());
    if (!result) fatal("Failed to setup app: " + result.error().message);
  }
  fire_run_event(RunEvent::Ready);
}

// Every listener sees the event before the default action. A close request then destroys the
// window unless the event arrived with close_prevented set; the result of that destroy is ignored.
void AppCore::on_window_event(std::string_view label, const WindowEvent& event) {
  const Window window(shared_from_this(), std::string(label));
  for (const auto& listener : window_listeners) listener(window, event);
  if (event.kind == WindowEventKind::CloseRequested && !event.close_prevented)
    (void)runtime_->window_op(label, WindowOp::Destroy);
}

// The checks run in order: top frame, run key, ACL. Only a call passing all three reaches the
// command handler.
void AppCore::on_ipc(IpcRequest request, Responder responder) {
  // Only a window's top-level document has the page API; whatever a frame
  // sends is refused, key or not.
  if (!request.from_top_frame) {
    responder.reject(not_allowed_text(request.command));
    return;
  }
  // A call without this run's key did not come from our page API: drop it unanswered.
  if (request.key != run_key) return;
  if (!config.acl.allows(request.command, request.window_label, request.page_url)) {
    responder.reject(not_allowed_text(request.command));
    return;
  }
  // Handlers may answer from any thread: here, and only here, an answer moves
  // to the event loop, where the runtime settles the page's promise.
  std::weak_ptr<AppCore> weak = weak_from_this();
  Responder on_loop([weak, responder](bool ok, std::string text) {
    auto settle = [responder, ok, text = std::move(text)]() mutable {
      ok ? responder.resolve(std::move(text)) : responder.reject(std::move(text));
    };
    const auto core = weak.lock();
    if (!core || core->runtime_->is_main_thread())
      settle();
    else
      core->runtime_->post(std::move(settle));
  });
  // The name is copied before it moves into Invoke, for the "not found" message.
  const std::string command = request.command;
  Invoke invoke{std::move(request.command), std::move(request.payload), std::move(request.window_label),
                std::move(request.page_url), on_loop};
  // A missing handler, or one returning false, counts as an unknown command.
  const bool taken = command_handler && command_handler(handle(), std::move(invoke));
  if (!taken) on_loop.reject("Command " + command + " not found");
}

// The handlers are copied under the lock and called after it is released, so a handler can build a
// tray, which takes the lock again, without deadlock. Every tray's menu handler gets every menu
// id.
void AppCore::on_menu_event(std::string_view menu_id) {
  std::vector<MenuEventHandler> handlers;
  {
    std::lock_guard lock(trays_mutex_);
    for (const auto& [id, tray] : trays_)
      if (tray.on_menu) handlers.push_back(tray.on_menu);
  }
  for (const auto& handler : handlers) handler(handle(), menu_id);
}

// An event for an unknown tray id is dropped. The handler runs outside the lock, as in
// on_menu_event.
void AppCore::on_tray_event(const TrayIconEvent& event) {
  TrayEventHandler handler;
  {
    std::lock_guard lock(trays_mutex_);
    const auto it = trays_.find(event.id);
    if (it == trays_.end()) return;
    handler = it->second.on_event;
  }
  if (handler) handler(handle(), event);
}

void AppCore::on_shortcut(const Accelerator& accelerator, ShortcutState state) {
  if (shortcut_handler) shortcut_handler(handle(), accelerator, state);
}

void AppCore::on_second_instance(std::vector<std::string> args, std::string cwd) {
  if (second_instance_handler) second_instance_handler(handle(), std::move(args), std::move(cwd));
}

// --- TrayIcon ---------------------------------------------------------------------

Result<void> TrayIcon::set_tooltip(std::string_view text) const {
  // The existence check and the update run in one job on the loop, so they see the same tray
  // state.
  return core_->call_on_loop([&]() -> Result<void> {
    if (!core_->runtime().has_tray(id_)) return fail("no tray icon with id `" + id_ + "`");
    return core_->runtime().update_tray_tooltip(id_, text);
  });
}

bool TrayIcon::is_shown() const {
  return core_->call_on_loop([&]() -> bool { return core_->runtime().tray_shown(id_); });
}

// --- TrayBuilder ------------------------------------------------------------------

Result<void> TrayBuilder::build(const AppHandle& app, MenuEventHandler on_menu, TrayEventHandler on_event) && {
  return app.build_tray(std::move(config_), std::move(on_menu), std::move(on_event));
}

// --- AppHandle -------------------------------------------------------------------

void* AppHandle::state_ptr(std::type_index type) const {
  // A state type that was never managed ends the process instead of returning an error.
  const auto it = core_->states.find(type);
  if (it == core_->states.end()) fatal(std::string("no managed state of type ") + type.name());
  return it->second.get();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // The returned Window holds only the label, so the window may be gone by the time it is used.
  if (!core_->call_on_loop([&] { return core_->runtime().has_window(label); })) return std::nullopt;
  return Window(core_, std::string(label));
}

// Runs on the main thread and waits for it. ExitRequested fires before the runtime is asked to
// exit.
void AppHandle::exit(int code) const {
  core_->run_on_main_thread([&] {
    core_->fire_run_event(RunEvent::ExitRequested);
    core_->runtime().request_exit(code);
  });
}

void AppHandle::restart() const {
  core_->runtime().restart();
  // If restart ever returns, the process aborts instead of running on.
  std::abort();  // a runtime's restart never comes back
}

// The identifier's folder inside the user's configuration folder, or nothing when there is no such
// folder.
std::optional<std::filesystem::path> AppHandle::app_config_dir() const {
  auto base = platform::user_config_folder();
  if (!base) return std::nullopt;
  return *base / core_->config.identity.identifier;
}

Result<void> AppHandle::emit(std::string_view event, const Json& payload) const {
  // Serializing happens on the calling thread; only the runtime's emit runs on the loop, with no
  // target given.
  auto text = event_payload_text(event, payload);
  if (!text) return text.error();
  return core_->call_on_loop([&] { return core_->runtime().emit(std::nullopt, event, text.value()); });
}

Result<void> AppHandle::emit_json(std::string_view event, std::string json_text) const {
  // The text must parse as JSON, but it is passed on exactly as given. The null payload below only
  // serves to validate the event name.
  if (!Json::accept(json_text)) return fail("the event's payload is not JSON");
  auto checked = event_payload_text(event, Json());
  if (!checked) return checked.error();
  return core_->call_on_loop([&] { return core_->runtime().emit(std::nullopt, event, json_text); });
}

std::optional<TrayIcon> AppHandle::tray_by_id(std::string_view id) const {
  if (!core_->call_on_loop([&] { return core_->runtime().has_tray(id); })) return std::nullopt;
  return TrayIcon(core_, std::string(id));
}

Result<void> AppHandle::build_tray(TrayConfig config, MenuEventHandler on_menu, TrayEventHandler on_event) const {
  // Validation, creation and recording happen in one loop job. The config is copied because
  // create_tray consumes it, and handlers are recorded only after creation succeeds.
  return core_->call_on_loop([&]() -> Result<void> {
    if (auto valid = core_->check_new_tray(config); !valid) return valid;
    const TrayConfig kept = config;
    if (auto created = core_->runtime().create_tray(std::move(config)); !created) return created;
    core_->keep_tray(kept, {std::move(on_menu), std::move(on_event)});
    return success();
  });
}

Result<bool> AppHandle::menu_item_checked(std::string_view id) const {
  // Only ids of check items from trays built here are accepted, and this is checked before going
  // to the loop.
  if (!core_->has_check_item(id)) return fail("no check item with id `" + std::string(id) + "`");
  return core_->call_on_loop([&] { return core_->runtime().menu_item_checked(id); });
}

const std::optional<Icon>& AppHandle::default_window_icon() const { return core_->config.default_window_icon; }

const ConfigContext& AppHandle::config() const { return core_->config; }

Result<Monitor> AppHandle::primary_monitor() const {
  return core_->call_on_loop([&] { return core_->runtime().primary_monitor(); });
}

Result<void> AppHandle::register_shortcut(std::string_view text) const {
  // Parsing happens off the loop. The duplicate check, the runtime registration and the record all
  // happen in one loop job, and a shortcut is only recorded once the runtime accepted it.
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return accelerator.error();
  return core_->call_on_loop([&]() -> Result<void> {
    if (core_->has_shortcut(accelerator.value()))
      return fail("shortcut `" + accelerator.value().text + "` is already registered");
    if (auto registered = core_->runtime().register_shortcut(accelerator.value()); !registered) return registered;
    core_->keep_shortcut(accelerator.value());
    return success();
  });
}

Result<void> AppHandle::open_url(std::string_view url) const {
  // Only web and mail addresses go to the system's handler: a file or custom
  // scheme from a page could start programs or open local files.
  const auto parsed = Url::parse(url);
  // The runtime gets the parsed URL's href, not the text as given.
  if (!parsed) return fail("not a URL: " + std::string(url));
  if (!is_web_or_mail_address(*parsed))
    return fail("only http, https and mailto addresses are opened, not " + std::string(parsed->scheme()) + ":");
  return core_->call_on_loop([&] { return core_->runtime().open_url(parsed->href()); });
}

std::optional<std::filesystem::path> AppHandle::save_file_dialog(const SaveDialogOptions& options) const {
  // Calls the runtime directly, not through call_on_loop.
  return core_->runtime().save_file_dialog(options);
}

Result<void> AppHandle::write_clipboard_image(std::span<const unsigned char> encoded) const {
  return core_->call_on_loop([&] { return core_->runtime().write_clipboard_image(encoded); });
}

void AppHandle::run_on_main_thread(const std::function<void()>& job) const { core_->run_on_main_thread(job); }

bool AppHandle::on_main_thread() const { return core_->runtime().is_main_thread(); }

void AppHandle::spawn_task(std::function<void()> job) const { core_->spawn_task(std::move(job)); }

std::optional<AppHandle> AppHandle::Weak::lock() const {
  // Gives a handle only while some owner still keeps the core alive.
  if (auto core = core_.lock()) return AppHandle(std::move(core));
  return std::nullopt;
}

AppHandle::Weak AppHandle::weak() const {
  Weak weak;
  weak.core_ = core_;
  return weak;
}

// --- App ------------------------------------------------------------------------------

int App::run_returning(RunEventHandler on_run_event) {
  // The handler is set before the loop starts. run blocks until the loop ends, and Exit fires
  // after it.
  core_->run_event_handler = std::move(on_run_event);
  const int code = core_->runtime().run();
  core_->fire_run_event(RunEvent::Exit);
  return code;
}

void App::run(RunEventHandler on_run_event) {
  const int code = run_returning(std::move(on_run_event));
  // Output is flushed first because _Exit skips the flushing a normal exit would do.
  std::fflush(nullptr);
  // Detached threads (watchers, supervisors) may still be running.
  std::_Exit(code);
}

// --- AppBuilder ------------------------------------------------------------------------

AppBuilder::AppBuilder(std::unique_ptr<Runtime> runtime) {
  // A null runtime ends the process. Each builder gets one run key, which IPC calls must carry.
  if (!runtime) fatal("the application needs a runtime");
  core_ = std::make_shared<AppCore>(std::move(runtime));
  core_->run_key = generate_run_key();
}

AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  core_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  core_->command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  core_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventListener listener) {
  core_->window_listeners.push_back(std::move(listener));
  return *this;
}

const std::string& AppBuilder::run_key() const { return core_->run_key; }

const std::vector<Plugin>& AppBuilder::plugins() const { return core_->plugins; }

void AppBuilder::put_state(std::type_index type, std::shared_ptr<void> object) {
  // Only one object per type can be managed; a second one ends the process.
  if (!core_->states.emplace(type, std::move(object)).second)
    fatal(std::string("state of type ") + type.name() + " is managed already");
}

Result<App> AppBuilder::build(ConfigContext context) && {
  // The core moves out, leaving the builder empty.
  auto core = std::move(core_);
  core->config = std::move(context);

  RuntimeConfig runtime_config;
  runtime_config.identifier = core->config.identity.identifier;
  runtime_config.product_name = core->config.identity.product_name;
  runtime_config.run_key = core->run_key;
  runtime_config.assets = core->config.assets;
  runtime_config.default_window_icon = core->config.default_window_icon;
  // The page scripts are only gathered when global_script_api is set.
  if (core->config.global_script_api) runtime_config.global_scripts = global_page_scripts(core->plugins);
  core->runtime().configure(runtime_config, core.get());

  // In registration order: the single-instance check ends a later instance
  // before any other plugin starts.
  const AppHandle handle(core);
  // Plugins without init are skipped. The first failing init stops the build with the plugin's
  // name in the message, and no App is made.
  for (const auto& plugin : core->plugins) {
    if (!plugin.init) continue;
    const auto result = plugin.init(handle);
    if (!result) return fail("plugin " + plugin.name + ": " + result.error().message);
  }
  return App(std::move(core));
}

}  // namespace tessellane_desktop::shell
