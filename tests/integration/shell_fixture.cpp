// A small program on the real framework and the GTK runtime, for the shell's
// integration tests. It is assembled like the program (builder, plugins, the
// built-in configuration, a window "main") and reports what happens to it on
// standard output, one line per fact:
//   ready | window <label> <Kind> [detail] | shortcut <Pressed|Released>
//   menu <id> <checked?> | tray <kind> <button> <state> | second-instance <json>
//   navigation <allow|deny> <url> | new-window <url> | reply <id> <json>
//   run-key <key> | unhandled <command> <page url> (a call that passed the checks)
// Control requests come as JSON lines on standard input ({"rid":1,"action":...})
// and, from pages, as the command `backend_mode_set` (a command the built-in
// permissions grant "main" on http://127.0.0.1:4370); both run `control`.
//   TESS_FIXTURE_URL   the page of "main" (default: the local boot page)
//   TESS_FIXTURE_HIDDEN=1  create "main" hidden
//   TESS_FIXTURE_INIT_SCRIPT  an init script for "main"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>

#include "shell/app.h"
#include "shell/config.h"
#include "shell/gtk/gtk_runtime.h"
#include "shell/local_origin.h"
#include "shell/url.h"

using namespace tessellane_desktop;
using shell::Json;

namespace {

// Serializes output from the loop, worker tasks and the stdin reader thread, so each fact stays on
// a line of its own.
std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fprintf(stdout, "%s\n", line.c_str());
  // Flushes every line so a test reading the pipe sees each fact as soon as it happens.
  std::fflush(stdout);
}

const char* kind_name(shell::WindowEventKind kind) {
  switch (kind) {
    case shell::WindowEventKind::CloseRequested: return "CloseRequested";
    case shell::WindowEventKind::Resized: return "Resized";
    case shell::WindowEventKind::Moved: return "Moved";
    case shell::WindowEventKind::Focused: return "Focused";
    case shell::WindowEventKind::Destroyed: return "Destroyed";
    case shell::WindowEventKind::ScaleFactorChanged: return "ScaleFactorChanged";
    case shell::WindowEventKind::ThemeChanged: return "ThemeChanged";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string page_url() {
  const char* url = std::getenv("TESS_FIXTURE_URL");
  // An empty TESS_FIXTURE_URL counts as unset and falls back to the local boot page.
  return url && *url ? url : shell::local_page_url("index.html");
}

bool guard(const shell::Url& url) {
  bool allow = url.scheme() == shell::kLocalScheme || url.hostname() == "localhost" || url.hostname() == "127.0.0.1";
  say(std::string("navigation ") + (allow ? "allow " : "deny ") + url.href());
  return allow;
}

shell::Result<shell::Window> build_window(const shell::AppHandle& app, const std::string& label, const Json& args) {
  // Passes external=true even for the default page, because page_url already returns a full URL
  // from local_page_url. Treating it as embedded would wrap it a second time.
  shell::WebviewWindowBuilder builder(label, args.value("url", page_url()), true);
  builder.title(args.value("title", "Fixture " + label))
      .inner_size(args.value("width", 800.0), args.value("height", 600.0))
      .visible(args.value("visible", true))
      .focused(args.value("focused", true))
      .decorations(args.value("decorations", true))
      .resizable(args.value("resizable", true))
      .skip_taskbar(args.value("skip_taskbar", false))
      .always_on_top(args.value("always_on_top", false))
      .on_navigation(guard)
      .on_new_window([](const shell::Url& url) {
        say("new-window " + url.href());
        return shell::NewWindowDecision::Deny;
      });
  // min_height is read only when min_width is present, so a request must send both together.
  if (args.contains("min_width")) builder.min_inner_size(args["min_width"], args["min_height"]);
  if (args.value("center", false)) builder.center();
  if (args.contains("init_script")) builder.initialization_script(args["init_script"].get<std::string>());
  // build() consumes the builder, hence the move.
  return std::move(builder).build(app);
}

// This overload handles void results: success becomes JSON null, and failure becomes {"error":
// message}.
Json result_json(const shell::Result<void>& result) {
  return result ? Json(nullptr) : Json({{"error", result.error().message}});
}

template <class T>
Json result_json(const shell::Result<T>& result) {
  // Non-void results put their value straight into the reply, e.g. a bool from is_visible or a
  // string from url.
  return result ? Json(result.value()) : Json({{"error", result.error().message}});
}

// Decodes 6 bits per alphabet character and skips every other character, so padding "=" and
// newlines are ignored. bits starts at -8, so a byte is emitted whenever 8 bits have gathered:
// four characters give three bytes, e.g. "TWFu" gives 'M','a','n'. Only the low bits of value are
// ever read, so the left shifts may drop high bits harmlessly.
std::vector<unsigned char> base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned value = 0;
  int bits = -8;
  for (char c : text) {
    auto pos = alphabet.find(c);
    if (pos == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<unsigned char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// Runs one control request; `answer` is called exactly once, maybe later.
void control(const shell::AppHandle& app, const Json& args, const std::function<void(Json)>& answer) {
  // A request without "action" gets "" and ends in the unknown-action reply.
  const std::string action = args.value("action", "");
  const std::string label = args.value("label", "main");
  // The window is looked up once, up front. Only the actions after the window check further down
  // need it to exist.
  auto window = app.get_window(label);
  if (action == "echo") return answer(args);
  if (action == "later") {
    // Answered from a worker thread, after a pause.
    app.spawn_task([args, answer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 50)));
      answer(args);
      say("answered later " + args.value("mark", ""));
    });
    return;
  }
  if (action == "create") {
    // Uses the request's label, "main" by default, so creating "main" again fails with the
    // builder's duplicate-label error.
    auto built = build_window(app, label, args);
    return answer(built ? Json(nullptr) : Json({{"error", built.error().message}}));
  }
  if (action == "emit") {
    // With "to" the event goes to that window's pages only. Without it, app.emit is used for the
    // whole app.
    if (args.contains("to")) {
      auto target = app.get_window(args["to"].get<std::string>());
      if (!target) return answer(Json({{"error", "no window"}}));
      return answer(result_json(target->emit(args["event"].get<std::string>(), args["payload"])));
    }
    return answer(result_json(app.emit(args["event"].get<std::string>(), args["payload"])));
  }
  if (action == "monitor") {
    auto monitor = app.primary_monitor();
    if (!monitor) return answer(Json({{"error", monitor.error().message}}));
    const auto& m = monitor.value();
    // The work area is sent as an array [x, y, width, height], unlike the full rect's named
    // fields.
    return answer(Json({{"x", m.rect.position.x}, {"y", m.rect.position.y}, {"width", m.rect.size.width},
                        {"height", m.rect.size.height}, {"work", {m.work_area.position.x, m.work_area.position.y,
                                                                   m.work_area.size.width, m.work_area.size.height}},
                        {"scale", m.scale_factor}}));
  }
  if (action == "open_url") return answer(result_json(app.open_url(args["url"].get<std::string>())));
  if (action == "clipboard") {
    auto bytes = base64_decode(args["base64"].get<std::string>());
    return answer(result_json(app.write_clipboard_image(bytes)));
  }
  if (action == "save_dialog") {
    shell::SaveDialogOptions options;
    if (args.contains("folder")) options.start_folder = args["folder"].get<std::string>();
    options.file_name = args.value("name", "captura.png");
    options.filter_name = "PNG";
    options.filter_extensions = {"png"};
    if (args.contains("owner")) options.owner_label = args["owner"].get<std::string>();
    // The dialog runs in a worker task and the answer comes when it closes. It is null when no
    // path comes back.
    app.spawn_task([app, options, answer] {
      auto path = app.save_file_dialog(options);
      answer(path ? Json(path->string()) : Json(nullptr));
    });
    return;
  }
  if (action == "shortcut") return answer(result_json(app.register_shortcut(args.value("text", "ctrl+alt+w"))));
  if (action == "checked") return answer(result_json(app.menu_item_checked(args["item"].get<std::string>())));
  if (action == "tooltip") {
    auto tray = app.tray_by_id("main");
    return answer(tray ? result_json(tray->set_tooltip(args["text"].get<std::string>())) : Json({{"error", "no tray"}}));
  }
  if (action == "exit") {
    // The reply is printed before exiting so the test can see it. The same order holds for restart
    // below.
    answer(nullptr);
    app.exit(args.value("code", 0));
    return;
  }
  if (action == "restart") {
    answer(nullptr);
    app.restart();
  }
  // Every action from here on acts on the looked-up window.
  if (!window) return answer(Json({{"error", "no window " + label}}));
  if (action == "hide_async") {
    // From a thread that is not the event loop, as the auto-hide does; or on
    // the loop, as a page's command does, answering what a command that asks
    // next in the same turn of the loop is told.
    if (args.value("from", "") == "loop") {
      window->hide_async();
      return answer(Json({{"visible", result_json(window->is_visible())}}));
    }
    // A short-lived thread, joined at once, makes hide_async run off the event loop. The handle is
    // copied into that thread.
    std::thread([w = *window] { w.hide_async(); }).join();
    return answer(nullptr);
  }
  if (action == "url") return answer(result_json(window->url()));
  if (action == "navigate") {
    auto url = shell::Url::parse(args["url"].get<std::string>());
    return answer(url ? result_json(window->navigate(*url)) : Json({{"error", "bad url"}}));
  }
  if (action == "size") return answer(result_json(window->set_size({args["width"], args["height"]})));
  if (action == "position") return answer(result_json(window->set_position({args["x"], args["y"]})));
  if (action == "attention") {
    std::optional<shell::UserAttention> kind;
    // Only "informational" names a kind. Anything else sends an empty optional to the runtime.
    if (args.value("kind", "") == "informational") kind = shell::UserAttention::Informational;
    return answer(result_json(window->request_user_attention(kind)));
  }
  if (action == "state") {
    // A failed query reads as false, or as 0 for the scale, so this reply never carries an error.
    return answer(Json({{"maximized", window->is_maximized().value_or(false)},
                        {"fullscreen", window->is_fullscreen().value_or(false)},
                        {"focused", window->is_focused().value_or(false)},
                        {"minimized", window->is_minimized().value_or(false)},
                        {"visible", window->is_visible().value_or(false)},
                        {"scale", window->scale_factor().value_or(0)}}));
  }
  // Maps action names to the no-argument Result<void> methods of Window. It is static, so the map
  // is built once.
  static const std::map<std::string, shell::Result<void> (shell::Window::*)() const> ops = {
      {"minimize", &shell::Window::minimize},   {"unminimize", &shell::Window::unminimize},
      {"maximize", &shell::Window::maximize},   {"unmaximize", &shell::Window::unmaximize},
      {"show", &shell::Window::show},           {"hide", &shell::Window::hide},
      {"focus", &shell::Window::set_focus},     {"start_dragging", &shell::Window::start_dragging},
      {"destroy", &shell::Window::destroy},     {"show_without_activating", &shell::Window::show_without_activating}};
  // Calls the found method on the window through the member pointer.
  if (auto it = ops.find(action); it != ops.end()) return answer(result_json(((*window).*(it->second))()));
  answer(Json({{"error", "unknown action " + action}}));
}

void handle_control_line(const shell::AppHandle& app, const std::string& line) {
  // Parses without exceptions. Bad JSON gives a discarded value, which fails is_object, so
  // malformed lines and non-object lines are dropped without a reply.
  Json request = Json::parse(line, nullptr, false);
  if (!request.is_object()) return;
  // The request's "rid" is echoed verbatim as JSON. Without one, the reply reads "reply null ...".
  Json id = request.value("rid", Json(nullptr));
  // Every control request runs on the main thread. The app, request and id are copied because the
  // reader thread moves on at once.
  app.run_on_main_thread([app, request, id] {
    control(app, request, [id](Json reply) { say("reply " + id.dump() + " " + reply.dump()); });
  });
}

// Reads standard input with read(2), not through stdio: a thread blocked in
// stdio would hold the stream's lock, and the framework flushes every stream
// (fflush(nullptr)) on its way out.
void read_control_lines(shell::AppHandle app) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    // End of input or a read error stops the reader, and its thread ends.
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    // One read may bring several lines or part of one. Complete lines are handled in order, and a
    // partial tail waits in pending for the next read.
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      handle_control_line(app, line);
    }
  }
}

}  // namespace

int main() {
  auto context = shell::generate_context();
  // A configuration error ends the program before anything is built.
  if (!context) shell::fatal("configuration: " + context.error().message);

  shell::AppBuilder builder(shell::make_gtk_runtime());
  // The run key is read now, while the builder is still usable. The builder is moved away at build
  // time.
  const std::string run_key = builder.run_key();
  builder
          .plugin(shell::plugins::single_instance([](const shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
            say("second-instance " + Json({{"args", args}, {"cwd", cwd}}).dump());
            // A second launch brings "main" back. The results are ignored because the window may
            // already be in that state.
            if (auto main = app.get_window("main")) {
              (void)main->unminimize();
              (void)main->show();
              (void)main->set_focus();
            }
          }))
          .plugin(shell::plugins::opener())
          .plugin(shell::plugins::clipboard_manager())
          .plugin(shell::plugins::dialog())
          .plugin(shell::plugins::global_shortcut(
              [](const shell::AppHandle&, const shell::Accelerator& accelerator, shell::ShortcutState state) {
                say(std::string("shortcut ") + (state == shell::ShortcutState::Pressed ? "Pressed " : "Released ") +
                    accelerator.text);
              }))
          .invoke_handler([](const shell::AppHandle& app, shell::Invoke invoke) {
            if (invoke.command == "window_get_state") {
              // The start-up benchmark's round trips: answered with what they
              // carry, as its raw WebKit side answers, and not logged.
              if (const Json* args = std::get_if<Json>(&invoke.payload); args && args->is_object() && args->contains("bench")) {
                invoke.responder.resolve(args->at("bench").dump());
                return true;
              }
              say("invoke " + invoke.window_label + " " +
                  (std::holds_alternative<Json>(invoke.payload) ? std::get<Json>(invoke.payload).dump() : "bytes"));
              // Byte payloads are reported by their length, so the reply's "args" is a number
              // rather than the bytes.
              invoke.responder.resolve(Json({{"window", invoke.window_label}, {"page", invoke.page_url},
                                             {"args", std::holds_alternative<Json>(invoke.payload)
                                                          ? std::get<Json>(invoke.payload)
                                                          : Json(std::get<std::vector<unsigned char>>(invoke.payload).size())}})
                                           .dump());
              return true;
            }
            if (invoke.command == "backend_mode_set" && std::holds_alternative<Json>(invoke.payload)) {
              // The responder is copied into the answer callback because control may answer later
              // from another thread, as "later" and "save_dialog" do.
              auto responder = invoke.responder;
              control(app, std::get<Json>(invoke.payload), [responder](Json reply) {
                // Replies carrying "error" reject the call with that message. Every other reply
                // resolves with the reply's JSON text.
                if (reply.is_object() && reply.contains("error"))
                  responder.reject(reply["error"].get<std::string>());
                else
                  responder.resolve(reply.dump());
              });
              return true;
            }
            // A command that passed the permission check: the tests watch for these.
            say("unhandled " + invoke.command + " " + invoke.page_url);
            // Returns false after logging, which leaves the command unhandled here.
            return false;
          })
          .on_window_event([](const shell::Window& window, const shell::WindowEvent& event) {
            std::string line = "window " + window.label() + " " + kind_name(event.kind);
            // A Resized line carries the size, e.g. "window main Resized 800x600".
            if (event.kind == shell::WindowEventKind::Resized)
              line += " " + std::to_string(event.size.width) + "x" + std::to_string(event.size.height);
            if (event.kind == shell::WindowEventKind::Focused) line += event.focused ? " true" : " false";
            say(line);
            // Like the program: the main window's close button hides it.
            if (event.kind == shell::WindowEventKind::CloseRequested && window.label() == "main") {
              (void)window.hide();
              event.prevent_close();
            }
          })
          .setup([run_key](const shell::AppHandle& app) -> shell::Result<void> {
            // Setup fails without the default icon, because the tray below uses it.
            if (!app.default_window_icon()) return shell::fail("app icon");
            shell::TrayConfig tray;
            tray.id = "main";
            tray.icon = *app.default_window_icon();
            tray.tooltip = "Fixture";
            tray.menu_on_left_click = false;
            tray.menu = {{shell::MenuEntry::Kind::Item, "show", "Mostrar", true, false},
                         {shell::MenuEntry::Kind::Separator, "sep-1", "", true, false},
                         {shell::MenuEntry::Kind::Check, "edit-each", "Mostrar cada captura", true, true},
                         {shell::MenuEntry::Kind::Item, "quit", "Salir", true, false}};
            auto made = app.build_tray(
                tray,
                [](const shell::AppHandle& app, std::string_view id) {
                  std::string line = "menu " + std::string(id);
                  if (id == "edit-each") line += app.menu_item_checked(id).value_or(false) ? " checked" : " unchecked";
                  say(line);
                  if (id == "quit") app.exit(0);
                },
                [](const shell::AppHandle&, const shell::TrayIconEvent& event) {
                  // These arrays are indexed by the enums' numeric values, so their order must
                  // follow the order of the enum declarations.
                  static const char* kinds[] = {"Click", "DoubleClick", "Enter", "Move", "Leave"};
                  static const char* buttons[] = {"Left", "Right", "Middle"};
                  say(std::string("tray ") + kinds[static_cast<int>(event.kind)] + " " +
                      buttons[static_cast<int>(event.button)] + " " + (event.state == shell::ButtonState::Up ? "Up" : "Down"));
                });
            if (!made) return made.error();
            // A shortcut that cannot be registered is logged rather than failing setup.
            if (auto shortcut = app.register_shortcut("ctrl+alt+w"); !shortcut) say("shortcut-error " + shortcut.error().message);
            const char* hidden = std::getenv("TESS_FIXTURE_HIDDEN");
            // "main" is hidden only when the variable is exactly "1". Any other value leaves it
            // visible.
            Json main_args = {{"visible", !(hidden && std::string(hidden) == "1")}};
            if (const char* script = std::getenv("TESS_FIXTURE_INIT_SCRIPT")) main_args["init_script"] = script;
            auto main = build_window(app, "main", main_args);
            if (!main) return main.error();
            // The control reader starts only once "main" exists. It is detached with its own copy
            // of the app handle.
            std::thread(read_control_lines, app).detach();
            // The tests play pages that hold the key, as a page script that stole it would.
            say("run-key " + run_key);
            say("ready");
            return shell::success();
          });
  // Building consumes the configuration context. Failure ends the program through fatal.
  auto built = std::move(builder).build(std::move(context).value());
  if (!built) shell::fatal("error while building the fixture: " + built.error().message);
  built.value().run([](const shell::AppHandle&, shell::RunEvent event) {
    // "exit" is the last fact a test sees from a normal shutdown.
    if (event == shell::RunEvent::Exit) say("exit");
  });
}
