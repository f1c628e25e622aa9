// The application core on the headless runtime: build order, managed state,
// the path of a command call, answers from other threads, run events.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "shell/app.h"
#include "shell/config.h"
#include "support/desktop.h"
#include "support/test_app.h"

namespace shell = tessellane_desktop::shell;
using shell::headless::HeadlessRuntime;
using tessellane_desktop::test_support::TestApp;

namespace {

// Two empty state types; only their distinct types matter to manage<>() and state<>().
struct Cards {
  std::vector<int> pending;
};
struct Services {
  std::vector<std::string> started;
};

// A plugin whose start-up step appends its name to order and succeeds. order is captured by
// reference, so it must outlive build().
shell::Plugin recording_plugin(std::string name, std::vector<std::string>& order) {
  return {name, {}, [name, &order](const shell::AppHandle&) -> shell::Result<void> {
            order.push_back(name);
            return shell::success();
          }};
}

}  // namespace

TEST(ShellApp, PluginsAreKeptAndInitialisedInRegistrationOrder) {
  std::vector<std::string> order;
  // The callback gets the builder before build(), so the plugins are registered but none has
  // started yet.
  TestApp t([&](shell::AppBuilder& b) {
    b.plugin(recording_plugin("single-instance", order))
        .plugin(recording_plugin("opener", order))
        .plugin(recording_plugin("clipboard-manager", order))
        .plugin(recording_plugin("dialog", order))
        .plugin(recording_plugin("global-shortcut", order));
    std::vector<std::string> names;
    for (const auto& p : b.plugins()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog", "global-shortcut"}));
    EXPECT_TRUE(order.empty()) << "plugins start only in build()";
  });
  // Once TestApp has built the app, each start-up step has run once, in the order the plugins were
  // added.
  EXPECT_EQ(order, (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog", "global-shortcut"}));
}

TEST(ShellApp, ManagedStatesExistEmptyRightAfterStartUp) {
  TestApp t([](shell::AppBuilder& b) { b.manage<Cards>().manage<Services>(); });
  EXPECT_TRUE(t.app().state<Cards>().pending.empty());
  EXPECT_TRUE(t.app().state<Services>().started.empty());
  t.app().state<Cards>().pending.push_back(1);
  // A handle made from the app reaches the same Cards object, so the push above is seen through
  // it.
  EXPECT_EQ(shell::AppHandle(t.app()).state<Cards>().pending.size(), 1u) << "one object per type, shared by clones";
}

TEST(ShellAppDeathTest, SecondRegistrationOfAStateTypeIsFatal) {
  // EXPECT_EXIT runs the block in a child process. Registering Cards a second time must end that
  // process with status 101 and "managed already".
  EXPECT_EXIT(
      {
        shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
        b.manage<Cards>().manage<Services>().manage<Cards>();
      },
      testing::ExitedWithCode(101), "managed already");
}

TEST(ShellApp, RunKeyIs16RandomBytesAsHex) {
  shell::AppBuilder a(std::make_unique<HeadlessRuntime>());
  shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
  ASSERT_EQ(a.run_key().size(), 32u);
  // The cast to unsigned char is needed because isdigit on a negative char is undefined. The 32
  // characters must be lowercase hex, two per byte.
  for (char c : a.run_key()) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << c;
  EXPECT_NE(a.run_key(), b.run_key());
}

TEST(ShellApp, RealPluginsGivePagesTheirScriptsInNameOrder) {
  shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
  b.plugin(shell::plugins::single_instance({}))
      .plugin(shell::plugins::opener())
      .plugin(shell::plugins::clipboard_manager())
      .plugin(shell::plugins::dialog())
      .plugin(shell::plugins::global_shortcut({}));
  // Only dialog and opener give scripts, and they come sorted by name: dialog before opener,
  // though opener was registered first.
  const auto scripts = shell::global_page_scripts(b.plugins());
  ASSERT_EQ(scripts.size(), 2u) << "only the dialog and opener plugins act on pages";
  EXPECT_NE(scripts[0].find("window.confirm"), std::string::npos);
  EXPECT_NE(scripts[1].find("_blank"), std::string::npos);
}

TEST(ShellApp, GlobalShortcutHandlerServesShortcutsRegisteredLater) {
  std::vector<std::string> presses;
  TestApp t([&](shell::AppBuilder& b) {
    // The handler given at build time also serves shortcuts registered afterwards. A press and a
    // release arrive as separate calls.
    b.plugin(shell::plugins::global_shortcut(
        [&](const shell::AppHandle&, const shell::Accelerator& acc, shell::ShortcutState state) {
          presses.push_back(acc.text + (state == shell::ShortcutState::Pressed ? " down" : " up"));
        }));
  });
  EXPECT_TRUE(t.desktop().shortcuts().empty());
  ASSERT_TRUE(t.app().register_shortcut("ctrl+alt+w"));
  ASSERT_EQ(t.desktop().shortcuts().size(), 1u);
  EXPECT_TRUE(t.desktop().shortcuts()[0].ctrl && t.desktop().shortcuts()[0].alt);
  // A trailing "+" with no key after it is refused.
  EXPECT_FALSE(t.app().register_shortcut("ctrl+alt+"));
  t.desktop().fire_shortcut("ctrl+alt+w", shell::ShortcutState::Pressed);
  t.desktop().fire_shortcut("ctrl+alt+w", shell::ShortcutState::Released);
  EXPECT_EQ(presses, (std::vector<std::string>{"ctrl+alt+w down", "ctrl+alt+w up"}));
}

TEST(ShellAppDeathTest, LaterInstanceEndsWithStatusZeroBeforeOtherPlugins) {
  // The desktop reports that another instance holds the lock, so the single-instance plugin must
  // end the process with status 0. The plugin added after it must never start.
  EXPECT_EXIT(
      {
        auto runtime = std::make_unique<HeadlessRuntime>();
        tessellane_desktop::test_support::Desktop(*runtime).set_first_instance(false);
        shell::AppBuilder b(std::move(runtime));
        b.plugin(shell::plugins::single_instance({}));
        b.plugin({"later", {}, [](const shell::AppHandle&) -> shell::Result<void> { shell::fatal("later plugin ran"); }});
        auto app = std::move(b).build(shell::generate_context().value());
      },
      testing::ExitedWithCode(0), "");
}

TEST(ShellApp, SecondStartReachesTheCallbackOfTheRunningInstance) {
  std::vector<std::string> seen;
  TestApp t([&](shell::AppBuilder& b) {
    b.plugin(shell::plugins::single_instance(
        [&](const shell::AppHandle&, std::vector<std::string> args, std::string cwd) {
          seen.push_back(std::to_string(args.size()) + " " + cwd);
        }));
  });
  t.desktop().fire_second_instance({"tessellane-desktop", "--x"}, "/home/u");
  EXPECT_EQ(seen, (std::vector<std::string>{"2 /home/u"}));
}

TEST(ShellAppDeathTest, SetupHookErrorIsFatal) {
  // The regex anchors all of stderr to a single line: "Failed to setup app: " followed by the
  // hook's error text.
  EXPECT_EXIT(TestApp t([](shell::AppBuilder& b) {
    b.setup([](const shell::AppHandle&) -> shell::Result<void> { return shell::fail("no tray"); });
  }),
              testing::ExitedWithCode(101), "^Failed to setup app: no tray\n$");
}

TEST(ShellApp, RunDeliversReadyThenExitEventsAndReturnsTheCode) {
  std::vector<std::string> order;
  std::thread exiter;
  shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
  // The hook runs inside build() and starts a thread that asks to exit with code 3. run_returning
  // must deliver Ready, ExitRequested and Exit, then return that code.
  b.setup([&](const shell::AppHandle& app) -> shell::Result<void> {
    order.push_back("setup");
    // Exit from another thread, as a command on a worker might.
    exiter = std::thread([app] { app.exit(3); });
    return shell::success();
  });
  auto app = std::move(b).build(shell::generate_context().value());
  ASSERT_TRUE(app);
  const int code = app.value().run_returning([&](const shell::AppHandle&, shell::RunEvent event) {
    order.push_back(event == shell::RunEvent::Ready ? "ready" : event == shell::RunEvent::ExitRequested ? "exit-requested" : "exit");
  });
  // The thread must be joined before it is destroyed, or std::terminate is called.
  exiter.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready", "exit-requested", "exit"}));
}

TEST(ShellApp, CloseRequestDestroysTheWindowUnlessAListenerPreventsIt) {
  TestApp t([](shell::AppBuilder& b) {
    // Only main's close is prevented. quick's close request goes through and destroys it, so only
    // main remains and get_window("quick") is empty.
    b.on_window_event([](const shell::Window& w, const shell::WindowEvent& e) {
      if (w.label() == "main" && e.kind == shell::WindowEventKind::CloseRequested) e.prevent_close();
    });
  });
  t.add_window("main");
  t.add_window("quick", "quick/quick.html");
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  EXPECT_TRUE(t.desktop().fire_window_event("main", close).close_prevented);
  t.desktop().fire_window_event("quick", close);
  EXPECT_EQ(t.desktop().window_labels(), (std::vector<std::string>{"main"}));
  EXPECT_FALSE(t.app().get_window("quick"));
}

TEST(ShellApp, WindowCallsFromOtherThreadsRunOnTheLoop) {
  TestApp t;
  t.add_window("main");
  // With posts queued, work sent to the loop from another thread waits until pump() runs it.
  t.runtime().queue_posts(true);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    auto main = t.app().get_window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->minimize());
    EXPECT_TRUE(main->is_minimized().value_or(false));
    done = true;
  });
  // Nothing happens until the loop runs the jobs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // After 20 ms the worker's minimize has not reached the desktop, so the log still holds only the
  // window creation.
  EXPECT_TRUE(t.desktop().log().size() == 1u) << "only the creation so far";
  // The worker's calls complete only as the loop runs their jobs, so the test pumps until done is
  // set.
  while (!done) {
    t.runtime().pump();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(t.desktop().log().back(), "main:minimize");
}

TEST(ShellApp, WindowBuilderServesEmbeddedPagesFromTheLocalOrigin) {
  TestApp t;
  shell::WebviewWindowBuilder quick("quick", "quick/quick.html");
  quick.visible(false);
  auto built = std::move(quick).build(t.app());
  ASSERT_TRUE(built);
  EXPECT_EQ(t.desktop().created_windows().at(0).url, "tessellane://pages/quick/quick.html");
  EXPECT_FALSE(t.desktop().window("quick")->visible);
  // A second window with the label "quick" must fail to build.
  auto again = shell::WebviewWindowBuilder("quick", "index.html").build(t.app());
  EXPECT_FALSE(again);
  // With the third argument true, the address is used as given.
  auto remote = shell::WebviewWindowBuilder("web", "http://localhost:5180/", true).build(t.app());
  ASSERT_TRUE(remote);
  EXPECT_EQ(t.desktop().window("web")->url, "http://localhost:5180/");
}

TEST(ShellApp, OpenerHandsOnlyWebAndMailAddressesToTheSystem) {
  TestApp t;
  EXPECT_TRUE(t.app().open_url("HTTPS://Example.com"));
  EXPECT_TRUE(t.app().open_url("mailto:a@b.c"));
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "tessellane://pages/index.html", "not a url", ""})
    EXPECT_FALSE(t.app().open_url(refused)) << refused;
  EXPECT_EQ(t.desktop().opened_urls(), (std::vector<std::string>{"https://example.com/", "mailto:a@b.c"}));
}

TEST(ShellApp, EmitRefusesBadEventNames) {
  TestApp t;
  t.add_window("main");
  // The payload is sent as compact JSON. A name with a space, an empty name, or a payload that is
  // not valid UTF-8 is refused and emits nothing.
  EXPECT_TRUE(t.app().emit("window-state", {{"isMaximized", false}}));
  EXPECT_FALSE(t.app().emit("window state", nullptr));
  EXPECT_FALSE(t.app().emit("", nullptr));
  EXPECT_FALSE(t.app().emit("x", std::string("\xff")));  // not valid text
  ASSERT_EQ(t.desktop().emits().size(), 1u);
  EXPECT_EQ(t.desktop().emits()[0].payload, R"({"isMaximized":false})");
}

namespace {
// Sets or clears an environment variable for one test and restores it.
class EnvVar {
 public:
  // Remembers the previous value, if there was one. A null value unsets the variable.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Puts back the old value, or unsets the variable if it was unset before.
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not owned; it must outlive the object, and the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};
}  // namespace

TEST(ShellApp, ConfigFolderFollowsTheXdgRules) {
  TestApp t;
  // An absolute XDG_CONFIG_HOME is used as is. Unset, empty or relative falls back to
  // HOME/.config, and with neither usable there is no folder. For example, "/cfg" still works with
  // HOME unset.
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/dev.mirolde.tessellane"},
      {nullptr, "/home/u", "/home/u/.config/dev.mirolde.tessellane"},
      {"", "/home/u", "/home/u/.config/dev.mirolde.tessellane"},
      {"relative/cfg", "/home/u", "/home/u/.config/dev.mirolde.tessellane"},
      {"/cfg", nullptr, "/cfg/dev.mirolde.tessellane"},
      {nullptr, nullptr, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both variables are restored at the end of each pass, before the next case sets them.
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    const auto dir = t.app().app_config_dir();
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}
