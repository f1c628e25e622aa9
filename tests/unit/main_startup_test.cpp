// Start-up on the headless runtime: the application's assembly (plugins,
// states, hooks) and set-up's order, its settings and its failure paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/services.h"
#include "capture/editors.h"
#include "capture/quick_cards.h"
#include "main/assemble.h"
#include "common/init_script.h"
#include "main/setup.h"
#include "shell/config.h"
#include "support/desktop.h"
#include "support/test_app.h"
#include "shell/local_origin.h"
#include "shell/url.h"

namespace tessellane_desktop::main {
namespace {

using shell::headless::HeadlessRuntime;
using test_support::TestApp;

TEST(Startup, AssemblesPluginsStatesAndHooksInOrder) {
  auto runtime = std::make_unique<HeadlessRuntime>();
  // The test desktop keeps a reference to the runtime. Moving the unique_ptr into the builder does
  // not move the object, so the reference stays valid.
  test_support::Desktop rt(*runtime);
  shell::AppBuilder builder = assemble_app(std::move(runtime));

  std::vector<std::string> names;
  for (const auto& plugin : builder.plugins()) names.push_back(plugin.name);
  // The plugins must be registered in this exact order.
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog", "global-shortcut"}));

  auto context = shell::generate_context();
  ASSERT_TRUE(context);
  auto built = std::move(builder).build(std::move(context.value()));
  ASSERT_TRUE(built) << built.error().message;
  const shell::AppHandle app = built.value().handle();

  // Before set-up: no shortcut, no window, no tray; the states are there, empty.
  EXPECT_TRUE(rt.shortcuts().empty());
  EXPECT_TRUE(rt.window_labels().empty());
  // Each state is registered at assembly, so these lookups succeed before set-up runs; all of them
  // start empty and not stopping.
  EXPECT_EQ(app.state<backend::StartedServices>().size(), 0u);
  EXPECT_FALSE(app.state<backend::StartedServices>().stopping());
  EXPECT_EQ(app.state<capture::Editors>().size(), 0u);
  EXPECT_TRUE(app.state<capture::QuickCards>().pending().empty());
  EXPECT_TRUE(app.state<capture::QuickCards>().cards().empty());

  // The dispatcher answers the shell's commands, and the window hook keeps
  // "main" from closing.
  shell::WindowConfig main;
  // The window is created on the runtime directly, not through set-up, so only what assembly
  // installed handles the command and the close below.
  main.label = "main";
  main.url = shell::local_page_url("index.html");
  ASSERT_TRUE(rt.runtime().create_window(main));
  auto answer = rt.invoke("main", "window_minimize");
  ASSERT_TRUE(answer.wait());
  // A command with no result answers with the JSON text "null".
  EXPECT_EQ(answer.text(), "null");
  EXPECT_TRUE(rt.window("main")->minimized);
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  EXPECT_TRUE(rt.fire_window_event("main", close).close_prevented);

  // The plugin-wide shortcut handler toggles "main".
  rt.update_window("main", [](auto& w) { w.visible = true; w.focused = true; w.minimized = false; });
  // The window was made visible, focused and unminimised first, so the toggle hides it.
  rt.fire_shortcut("ctrl+alt+w", shell::ShortcutState::Pressed);
  EXPECT_FALSE(rt.window("main")->visible);
}

// Set-up with its outside steps recorded: each notes what existed when it ran.
class SetUp : public ::testing::Test {
 protected:
  // Nothing is started, so set_up_app itself must create the tray, shortcut and main window that
  // note() looks for.
  SetUp() : t({}, /*start=*/false) {
    // The step returns the field at call time, so a test can change edit_captures before calling
    // set_up_app.
    steps.read_edit_captures = [this](const shell::AppHandle&) {
      note("read_edit_captures");
      return edit_captures;
    };
    steps.watch_screenshots = [this](shell::AppHandle) { note("watch_screenshots"); };
    steps.decide_wsl_mode = [this](const shell::AppHandle&) {
      note("decide_wsl_mode");
      return false;
    };
    steps.set_wsl_mode = [this](bool wsl) { note(wsl ? "set_wsl_mode wsl" : "set_wsl_mode native"); };
    steps.supervise_services = [this](shell::AppHandle) { note("supervise_services"); };
    // The body runs at once on the calling thread, so the steps a spawned thread would take appear
    // in the journal right after "spawn", in a fixed order.
    steps.spawn_detached = [this](std::function<void()> body) -> shell::Result<void> {
      note("spawn");
      body();
      return shell::success();
    };
  }

  // Each entry records the step and which of the tray, the shortcut and the main window existed
  // when it ran.
  void note(const std::string& step) {
    std::string seen = step + " [";
    if (t.desktop().tray("main")) seen += " tray";
    if (!t.desktop().shortcuts().empty()) seen += " shortcut";
    if (t.desktop().window("main")) seen += " main";
    journal.push_back(seen + " ]");
  }

  TestApp t;
  SetUpSteps steps;
  bool edit_captures = true;
  std::vector<std::string> journal;
};

TEST_F(SetUp, BuildsEverythingInOrder) {
  ASSERT_TRUE(set_up_app(t.app(), steps));
  // The tray exists before the first thread starts, which watches screenshots. The shortcut and
  // main window come next. Then the WSL mode is decided (false gives "native"), and only then does
  // the second thread start the service supervisor.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "read_edit_captures [ ]",
                         "spawn [ tray ]",
                         "watch_screenshots [ tray ]",
                         "decide_wsl_mode [ tray shortcut main ]",
                         "set_wsl_mode native [ tray shortcut main ]",
                         "spawn [ tray shortcut main ]",
                         "supervise_services [ tray shortcut main ]",
                     }));
}

TEST_F(SetUp, TrayIconAndMenu) {
  edit_captures = false;
  ASSERT_TRUE(set_up_app(t.app(), steps));
  auto tray = t.desktop().tray("main");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->config.tooltip, "Tessellane");
  EXPECT_FALSE(tray->config.menu_on_left_click);
  EXPECT_EQ(tray->config.icon.png, t.app().default_window_icon()->png);
  using Kind = shell::MenuEntry::Kind;
  std::vector<std::tuple<Kind, std::string, std::string, bool>> menu;
  for (const auto& e : tray->config.menu) {
    EXPECT_TRUE(e.enabled);
    // Separator ids are blanked for the comparison, then checked separately below to be distinct
    // from each other.
    menu.emplace_back(e.kind, e.kind == Kind::Separator ? "" : e.id, e.text, e.checked);
  }
  EXPECT_EQ(menu, (std::vector<std::tuple<Kind, std::string, std::string, bool>>{
                      {Kind::Item, "show", "Mostrar Tessellane", false},
                      {Kind::Separator, "", "", false},
                      {Kind::Item, "edit-latest", "Editar la última captura", false},
                      {Kind::Check, "edit-each", "Mostrar cada captura", false},
                      {Kind::Separator, "", "", false},
                      {Kind::Item, "quit", "Salir", false},
                  }));
  EXPECT_NE(tray->config.menu[1].id, tray->config.menu[4].id);
  EXPECT_TRUE(tray_menu(true)[3].checked);

  // The handlers are wired: a left click shows the window, "Salir" quits.
  t.desktop().update_window("main", [](auto& w) { w.visible = false; });
  // The tray and menu callbacks that set-up registered are real, so these events go through the
  // same handlers as the handler tests.
  t.desktop().fire_tray_event({"main", shell::TrayEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Up});
  EXPECT_TRUE(t.desktop().window("main")->visible);
  t.desktop().fire_menu_event("quit");
  EXPECT_EQ(t.desktop().exit_requests(), std::vector<int>{0});
}

TEST_F(SetUp, MainWindowAndShortcut) {
  ASSERT_TRUE(set_up_app(t.app(), steps));
  const auto shortcuts = t.desktop().shortcuts();
  ASSERT_EQ(shortcuts.size(), 1u);
  // Exactly one shortcut is registered: Ctrl+Alt+W, with neither Shift nor Super.
  EXPECT_TRUE(shortcuts[0].ctrl && shortcuts[0].alt && !shortcuts[0].shift && !shortcuts[0].super);
  EXPECT_EQ(shortcuts[0].key, "w");

  const auto windows = t.desktop().created_windows();
  ASSERT_EQ(windows.size(), 1u);
  const shell::WindowConfig& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, shell::local_page_url("index.html"));
  EXPECT_EQ(w.title, "Tessellane");
  // Both sizes must be set before they are dereferenced below.
  ASSERT_TRUE(w.inner_size && w.min_inner_size);
  EXPECT_EQ(w.inner_size->width, 1440);
  EXPECT_EQ(w.inner_size->height, 920);
  EXPECT_EQ(w.min_inner_size->width, 900);
  EXPECT_EQ(w.min_inner_size->height, 600);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.visible && w.focused && w.resizable && !w.center && !w.always_on_top && !w.transparent);
  ASSERT_EQ(w.init_scripts.size(), 1u);
  EXPECT_EQ(w.init_scripts[0].source, common::init_script_source());
  EXPECT_TRUE(w.init_scripts[0].main_frame_only);
  EXPECT_NE(common::init_script_source().find("tessellaneDesktop"), std::string_view::npos);

  // The window's decisions are the navigation guard's and the new-window redirect's.
  ASSERT_TRUE(w.on_navigation && w.on_new_window);
  EXPECT_TRUE(w.on_navigation(*shell::Url::parse("http://localhost:5180/")));
  EXPECT_FALSE(w.on_navigation(*shell::Url::parse("https://example.com/")));
  EXPECT_EQ(w.on_new_window(*shell::Url::parse("https://example.org/")), shell::NewWindowDecision::Deny);
  // The refused navigation and the denied new window each hand their address to the system, in
  // that order.
  EXPECT_EQ(t.desktop().opened_urls(), (std::vector<std::string>{"https://example.com/", "https://example.org/"}));
}

TEST_F(SetUp, RefusedShortcutIsIgnored) {
  t.desktop().fail_call(test_support::Call::RegisterShortcut);
  ASSERT_TRUE(set_up_app(t.app(), steps));
  EXPECT_TRUE(t.desktop().window("main"));
  // A refused shortcut does not fail set-up: the window is still created, and every later step
  // runs without a shortcut present.
  EXPECT_EQ(journal.back(), "supervise_services [ tray main ]");
}

TEST_F(SetUp, TrayFailureStopsBeforeAnyThreadOrWindow) {
  t.desktop().fail_call(test_support::Call::CreateTray, "no tray");
  auto result = set_up_app(t.app(), steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no tray");
  // Tray creation fails before any thread is spawned, and its error message comes back unchanged;
  // only the first step ran.
  EXPECT_EQ(journal, std::vector<std::string>{"read_edit_captures [ ]"});
  EXPECT_TRUE(t.desktop().window_labels().empty());
}

TEST_F(SetUp, WindowFailureLeavesTheModeUndecidedAndTheSupervisorUnstarted) {
  t.desktop().fail_call(test_support::Call::CreateWindow, "no window");
  auto result = set_up_app(t.app(), steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no window");
  // The window fails after the first thread started, so the WSL decision and the second thread
  // never run.
  EXPECT_EQ(journal, (std::vector<std::string>{"read_edit_captures [ ]", "spawn [ tray ]", "watch_screenshots [ tray ]"}));
}

using SetUpDeathTest = SetUp;

TEST_F(SetUpDeathTest, AThreadThatCannotStartIsFatal) {
  // A spawn failure is not returned as an error: the process exits with code 101, and the message
  // carries the system's reason.
  steps.spawn_detached = [](std::function<void()>) -> shell::Result<void> { return shell::fail("Resource temporarily unavailable"); };
  EXPECT_EXIT((void)set_up_app(t.app(), steps), ::testing::ExitedWithCode(101),
              "failed to spawn thread: Resource temporarily unavailable");
}

TEST(SetUpWithoutIconDeathTest, MissingAppIconIsFatal) {
  auto context = shell::generate_context();
  ASSERT_TRUE(context);
  context.value().default_window_icon.reset();
  auto built = shell::AppBuilder(std::make_unique<HeadlessRuntime>()).build(std::move(context.value()));
  ASSERT_TRUE(built);
  SetUpSteps steps = real_set_up_steps();
  // With no default window icon in the context, set-up with the real steps ends the process with
  // code 101, and its message mentions the app icon.
  EXPECT_EXIT((void)set_up_app(built.value().handle(), steps), ::testing::ExitedWithCode(101), "app icon");
}

}  // namespace
}  // namespace tessellane_desktop::main
