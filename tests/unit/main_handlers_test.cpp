// The desktop handlers: the shortcut toggle, the tray icon and menu, the main
// window's events, its navigation and new-window decisions, a second start
// and the end of the event loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/web_app.h"
#include "main/handlers.h"
#include "support/test_app.h"
#include "shell/config.h"
#include "shell/url.h"

namespace tessellane_desktop::main {
namespace {

using shell::WindowQuery;
using test_support::TestApp;

// Each expected log lists the test desktop's calls on "main" in order, and the tests compare whole
// logs, so an extra, missing or reordered call fails. Showing is always unminimise, show, then
// focus; hiding is a single hide.
const std::vector<std::string> kShown = {"main:unminimize", "main:show", "main:set_focus"};
const std::vector<std::string> kHidden = {"main:hide"};
const std::vector<std::string> kNothing = {};

class Handlers : public ::testing::Test {
 protected:
  // The fixture adds two windows and then clears the log, so the calls made while creating them
  // never appear in any expected log.
  Handlers() {
    t.add_window("main");
    t.add_window("quick", "quick/quick.html");
    t.desktop().clear_log();
  }
  // Tests that loop over a table call this between cases so that a query failure injected for one
  // case does not carry into the next. It leaves window state alone, which is why each case sets
  // every flag it relies on.
  void reset() {
    t.desktop().clear_failures();
    t.desktop().clear_log();
  }
  TestApp t;
};

TEST_F(Handlers, ShortcutHidesOnlyAVisibleFocusedUnminimisedWindow) {
  struct Case {
    const char* what;
    bool visible, focused, minimized;
    std::optional<WindowQuery> failing;
    const std::vector<std::string>& log;
  };
  // Only a window that is visible, focused and not minimised gets hidden; every other case shows
  // it. A failing query counts as false: in "minimised query fails" the window really is
  // minimised, yet it is hidden, because the failed check is read as "not minimised".
  const std::vector<Case> cases = {
      {"in front", true, true, false, std::nullopt, kHidden},
      {"hidden", false, false, false, std::nullopt, kShown},
      {"visible, not focused", true, false, false, std::nullopt, kShown},
      {"visible, focused, minimised", true, true, true, std::nullopt, kShown},
      {"visibility query fails", true, true, false, WindowQuery::IsVisible, kShown},
      {"focus query fails", true, true, false, WindowQuery::IsFocused, kShown},
      {"minimised query fails", true, true, true, WindowQuery::IsMinimized, kHidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // All three flags are written on every pass because reset() does not restore window state from
    // the previous case.
    t.desktop().update_window("main", [&](auto& w) { w.visible = c.visible; w.focused = c.focused; w.minimized = c.minimized; });
    if (c.failing) t.desktop().fail_query("main", *c.failing);
    toggle_main_window(t.app(), {}, shell::ShortcutState::Pressed);
    EXPECT_EQ(t.desktop().log(), c.log);
  }
  reset();
  // Only a press toggles; a release must leave the window untouched.
  toggle_main_window(t.app(), {}, shell::ShortcutState::Released);
  EXPECT_EQ(t.desktop().log(), kNothing);
}

// The test desktop applies the calls to the window's state as well as logging them, so the second
// press sees a hidden window and brings it back, focused.
TEST_F(Handlers, ShortcutTwiceHidesThenBringsBack) {
  t.desktop().update_window("main", [](auto& w) { w.visible = true; w.focused = true; });
  toggle_main_window(t.app(), {}, shell::ShortcutState::Pressed);
  EXPECT_FALSE(t.desktop().window("main")->visible);
  toggle_main_window(t.app(), {}, shell::ShortcutState::Pressed);
  EXPECT_TRUE(t.desktop().window("main")->visible);
  EXPECT_TRUE(t.desktop().window("main")->focused);
}

TEST_F(Handlers, TrayShowsTheWindowOnALeftButtonRelease) {
  using shell::ButtonState;
  using shell::MouseButton;
  using shell::TrayEventKind;
  struct Case {
    TrayEventKind kind;
    MouseButton button;
    ButtonState state;
    bool shows;
  };
  // Only a left-button click on its release shows the window; a press, other buttons, double
  // clicks and pointer movement are all ignored.
  const std::vector<Case> cases = {
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Up, true},
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Down, false},
      {TrayEventKind::Click, MouseButton::Right, ButtonState::Up, false},
      {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up, false},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Enter, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Move, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Leave, MouseButton::Left, ButtonState::Up, false},
  };
  for (const auto& c : cases) {
    // The three enum values are packed into decimal digits to label a failing case. The label
    // stays distinct only while each value is below ten.
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + static_cast<int>(c.button) * 10 + static_cast<int>(c.state));
    reset();
    handle_tray_click(t.app(), {"main", c.kind, c.button, c.state});
    EXPECT_EQ(t.desktop().log(), c.shows ? kShown : kNothing);
  }
}

TEST_F(Handlers, TrayMenuShowsQuitsAndIgnoresUnknownIds) {
  handle_tray_menu(t.app(), "show");
  EXPECT_EQ(t.desktop().log(), kShown);
  reset();
  // Menu ids are matched exactly. A different case, a trailing space, a separator's id or an empty
  // id does nothing and requests no exit.
  for (const char* id : {"Show", "quit ", "separator-1", ""}) handle_tray_menu(t.app(), id);
  EXPECT_EQ(t.desktop().log(), kNothing);
  EXPECT_TRUE(t.desktop().exit_requests().empty());
  handle_tray_menu(t.app(), "quit");
  // "quit" asks the event loop to exit with code 0, and the test desktop records each requested
  // code.
  EXPECT_EQ(t.desktop().exit_requests(), std::vector<int>{0});
}

TEST_F(Handlers, MainWindowIsShownFromASecondStart) {
  t.desktop().update_window("main", [](auto& w) { w.visible = false; w.minimized = true; });
  // The second start's arguments and working directory play no part; a hidden, minimised main
  // window still gets the full show sequence.
  handle_second_instance(t.app(), {"--anything", "x"}, "/tmp");
  EXPECT_EQ(t.desktop().log(), kShown);
}

TEST_F(Handlers, HandlersWithoutAMainWindowDoNothing) {
  // This app never gets the fixture's windows, so each handler finds no "main". The test checks
  // that nothing is called on the desktop, not merely that nothing crashes.
  TestApp bare;
  toggle_main_window(bare.app(), {}, shell::ShortcutState::Pressed);
  handle_tray_click(bare.app(), {"main", shell::TrayEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Up});
  handle_second_instance(bare.app(), {}, "");
  handle_tray_menu(bare.app(), "show");
  EXPECT_TRUE(bare.desktop().log().empty());
}

TEST_F(Handlers, ClosingMainHidesItAndOtherWindowsCloseNormally) {
  shell::TrayConfig tray;
  tray.id = "main";
  // A tray with id "main" is built before the close, so the close is handled with the tray
  // present; both callbacks do nothing.
  ASSERT_TRUE(t.app().build_tray(tray, [](const shell::AppHandle&, std::string_view) {},
                                 [](const shell::AppHandle&, const shell::TrayIconEvent&) {}));
  // Clearing the log drops the tray-building calls so only the close handler's calls are compared.
  reset();
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  handle_window_event(*t.app().get_window("main"), close);
  EXPECT_TRUE(close.close_prevented);
  // Closing "main" is turned into a hide: the close is marked prevented and the window stays
  // alive.
  EXPECT_EQ(t.desktop().log(), kHidden);

  reset();
  shell::WindowEvent other;
  other.kind = shell::WindowEventKind::CloseRequested;
  handle_window_event(*t.app().get_window("quick"), other);
  // Any other window closes normally: the flag stays false and nothing is called.
  EXPECT_FALSE(other.close_prevented);
  EXPECT_EQ(t.desktop().log(), kNothing);
}

TEST_F(Handlers, ResizeAndFocusOfMainSendTheWindowStateToEveryPage) {
  t.desktop().update_window("main", [](auto& w) { w.maximized = true; w.focused = false; });
  // Full-screen is set to fail, so the payload shows the failed query reported as false.
  t.desktop().fail_query("main", WindowQuery::IsFullScreen);
  for (auto kind : {shell::WindowEventKind::Resized, shell::WindowEventKind::Focused, shell::WindowEventKind::Moved,
                    shell::WindowEventKind::ScaleFactorChanged, shell::WindowEventKind::ThemeChanged}) {
    shell::WindowEvent event;
    event.kind = kind;
    handle_window_event(*t.app().get_window("main"), event);
    handle_window_event(*t.app().get_window("quick"), event);
  }
  const auto emits = t.desktop().emits();
  // Exactly two emits come from the ten events: "main" being resized and "main" being focused.
  // Moves, scale and theme changes, and every event on "quick", send nothing.
  ASSERT_EQ(emits.size(), 2u);
  for (const auto& e : emits) {
    // With no label, the emit goes to every page rather than to one window.
    EXPECT_EQ(e.label, std::nullopt);
    EXPECT_EQ(e.event, "window-state");
    EXPECT_EQ(e.payload, R"({"isMaximized":true,"isFullScreen":false,"isFocused":false})");
  }
}

TEST_F(Handlers, WindowStateEmitFailureIsDropped) {
  t.desktop().fail_call(test_support::Call::Emit);
  shell::WindowEvent event;
  event.kind = shell::WindowEventKind::Resized;
  handle_window_event(*t.app().get_window("main"), event);
  // The failed emit is recorded nowhere and the handler returns normally, so the error does not
  // reach the window's event loop.
  EXPECT_TRUE(t.desktop().emits().empty());
}

TEST_F(Handlers, NavigationStaysOnOurPagesAndTheWebAppsPorts) {
  struct Case {
    std::string url;
    bool allowed;
    std::optional<std::string> opened;  // what the system's handler gets
  };
  const std::vector<Case> cases = {
      {"tessellane://pages/index.html", true, std::nullopt},
      {"tessellane://elsewhere/x", true, std::nullopt},
      // The local pages' host is ours only with our scheme: this is a network page.
      {"http://pages/index.html", false, "http://pages/index.html"},
      {"http://localhost:4370/", true, std::nullopt},
      {"https://localhost:5180/board?x=1", true, std::nullopt},
      {"ws://127.0.0.1:5180/socket", true, std::nullopt},
      {"http://LOCALHOST:4370/", true, std::nullopt},
      {"http://0x7f.1:5180/", true, std::nullopt},  // the parser's form is 127.0.0.1
      {"http://localhost/", false, "http://localhost/"},
      {"http://localhost:80/", false, "http://localhost/"},
      {"http://localhost:3000/", false, "http://localhost:3000/"},
      {"http://127.0.0.2:4370/", false, "http://127.0.0.2:4370/"},
      {"http://[::1]:4370/", false, "http://[::1]:4370/"},
      {"https://example.com/page", false, "https://example.com/page"},
      {"mailto:someone@example.com", false, "mailto:someone@example.com"},
      // Refused in the window and not handed on either: no scheme but the
      // web's and mail's leaves the program.
      {"file:///etc/passwd", false, std::nullopt},
      {"javascript:alert(1)", false, std::nullopt},
      {"ms-settings:privacy", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = shell::Url::parse(c.url);
    // Every table entry must parse, so each case tests the guard rather than the parser.
    ASSERT_TRUE(url);
    // The opened list grows across the whole loop, so each case compares against the count taken
    // before its own call.
    const auto before = t.desktop().opened_urls().size();
    EXPECT_EQ(guard_navigation(t.app(), *url), c.allowed);
    const auto opened = t.desktop().opened_urls();
    if (c.opened) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.back(), *c.opened);
    } else {
      EXPECT_EQ(opened.size(), before);
    }
  }
}

// The web app's ports have one home: the window goes where its services
// answer, and there its page may call the main window's commands.
TEST_F(Handlers, TheWebAppsPagePortsAreWhereTheWindowGoesAndMayCall) {
  const auto context = shell::generate_context();
  ASSERT_TRUE(context);
  // Each page port must pass both the window's navigation guard and the ACL check for
  // "window_show" on "main". If either check leaves out a port, the test fails.
  for (const std::uint16_t port : common::kWebAppPagePorts) {
    const std::string page = common::web_app_origin(port) + "/board";
    SCOPED_TRACE(page);
    EXPECT_TRUE(guard_navigation(t.app(), *shell::Url::parse(page)));
    EXPECT_TRUE(context.value().acl.allows("window_show", "main", page));
  }
  // An allowed address is loaded in the window and never handed to the system.
  EXPECT_TRUE(t.desktop().opened_urls().empty());
}

TEST_F(Handlers, NewWindowsAreNeverOpenedInTheProgram) {
  for (const char* text : {"https://example.com/", "http://localhost:4370/x", "mailto:a@b.test", "file:///tmp/x", "tessellane://pages/index.html"}) {
    auto url = shell::Url::parse(text);
    ASSERT_TRUE(url);
    // Every request for a new window is denied, whatever its scheme.
    EXPECT_EQ(redirect_new_window(t.app(), *url), shell::NewWindowDecision::Deny) << text;
  }
  // Only web and mail addresses are handed on, in request order; the file address and our own
  // scheme's address are dropped.
  EXPECT_EQ(t.desktop().opened_urls(),
            (std::vector<std::string>{"https://example.com/", "http://localhost:4370/x", "mailto:a@b.test"}));
  // No window is ever created: the labels are still just the fixture's two.
  EXPECT_EQ(t.desktop().window_labels(), (std::vector<std::string>{"main", "quick"}));
}

}  // namespace
}  // namespace tessellane_desktop::main
