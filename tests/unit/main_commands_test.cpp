// The shell's own commands on the headless desktop: what each does to the
// windows and the tray, how failed queries fold into the decision, and what
// the page gets back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/window_commands.h"
#include "main/handlers.h"
#include "main/dispatch.h"
#include "support/test_app.h"

namespace tessellane_desktop::main {
namespace {

using shell::Json;
using shell::WindowOp;
using shell::WindowQuery;
using test_support::TestApp;

// Fixture with a main and a quick window on the headless desktop, every invoke routed through
// dispatch_command. The log is cleared after setup, so each test sees only the operations its own
// commands caused.
class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands() : t([](shell::AppBuilder& b) { b.invoke_handler(dispatch_command); }) {
    t.add_window("main");
    t.add_window("quick", "quick/quick.html");
    t.desktop().clear_log();
  }

  // Calls `command` from `label`'s page and expects it to resolve with `answer`.
  void expect_answer(const std::string& label, const std::string& command, Json args, const std::string& answer) {
    auto result = t.invoke(label, command, std::move(args));
    // ASSERT stops the helper if the call never resolves, before ok and text are read from an
    // unanswered result.
    ASSERT_TRUE(result.wait());
    EXPECT_TRUE(result.ok()) << result.text();
    EXPECT_EQ(result.text(), answer);
  }

  // Builds a tray with id main and a base tooltip, with do-nothing menu and icon handlers. The
  // tooltip checks and the close-to-hide behaviour both depend on this tray existing.
  void add_tray() {
    shell::TrayConfig tray;
    tray.id = "main";
    tray.tooltip = "Tessellane";
    ASSERT_TRUE(t.app().build_tray(tray, [](const shell::AppHandle&, std::string_view) {},
                                   [](const shell::AppHandle&, const shell::TrayIconEvent&) {}));
  }

  TestApp t;
};

TEST_F(ShellCommands, WindowControlsActOnTheCallingWindow) {
  add_tray();
  expect_answer("main", "window_minimize", Json::object(), "null");
  expect_answer("main", "window_start_dragging", Json::object(), "null");
  expect_answer("main", "window_close", Json::object(), "null");
  // Each command acts only on the calling window and is logged as label:operation. With a tray
  // built and nothing marking its icon unshown, close logs hide, not minimize.
  EXPECT_EQ(t.desktop().log(), (std::vector<std::string>{"main:minimize", "main:start_dragging", "main:hide"}));
  // Closing only hides: the window is still there to come back.
  EXPECT_TRUE(t.desktop().window("main").has_value());
  // No exit request: closing never ends the event loop.
  EXPECT_TRUE(t.desktop().exit_requests().empty());
}

// Closed where no notification area shows the tray icon (stock GNOME), main
// stays in the desktop's window list, minimised, so that the user can bring
// it back and quit; hidden, it could only come back through a second start.
TEST_F(ShellCommands, CloseMinimisesMainWhereNoTrayIconShows) {
  // One case gives whether a tray exists, whether the desktop reports its icon as shown, and the
  // operation close must log.
  struct Case {
    const char* what;
    bool tray, shown;
    std::string op;
  };
  for (const Case& c : {Case{"no tray icon", false, false, "main:minimize"},
                        Case{"an icon no area shows", true, false, "main:minimize"},
                        Case{"an icon in a notification area", true, true, "main:hide"}}) {
    SCOPED_TRACE(c.what);
    // A fresh app per case keeps tray state from one case out of the next; the fixture's app is
    // not used here.
    TestApp fresh([](shell::AppBuilder& b) { b.invoke_handler(dispatch_command); });
    fresh.add_window("main");
    if (c.tray) {
      shell::TrayConfig tray;
      tray.id = "main";
      ASSERT_TRUE(fresh.app().build_tray(tray, [](const shell::AppHandle&, std::string_view) {},
                                         [](const shell::AppHandle&, const shell::TrayIconEvent&) {}));
      fresh.desktop().set_tray_shown("main", c.shown);
    }
    fresh.desktop().clear_log();
    auto result = fresh.invoke("main", "window_close", Json::object());
    ASSERT_TRUE(result.wait());
    EXPECT_EQ(result.text(), "null");
    // The desktop's own close request goes through handle_window_event, which must mark the event
    // prevented so that it ends in the same minimise or hide as the page's button.
    shell::WindowEvent close;
    close.kind = shell::WindowEventKind::CloseRequested;
    handle_window_event(*fresh.app().get_window("main"), close);
    EXPECT_TRUE(close.close_prevented);
    // The page's close button, then the desktop's: both put main away alike.
    EXPECT_EQ(fresh.desktop().log(), (std::vector<std::string>{c.op, c.op}));
  }
}

TEST_F(ShellCommands, WindowShowBringsBackMainStepByStep) {
  t.desktop().update_window("main", [](auto& w) { w.visible = false; w.minimized = true; });
  // Failing both restore steps checks that window_show swallows step errors: the page still gets
  // null and the focus step still runs.
  t.desktop().fail_op("main", WindowOp::Unminimize);
  t.desktop().fail_op("main", WindowOp::Show);
  expect_answer("main", "window_show", Json::object(), "null");
  // Each step is tried although the one before failed.
  EXPECT_EQ(t.desktop().log(), (std::vector<std::string>{"main:unminimize (failed)", "main:show (failed)", "main:set_focus"}));
}

TEST_F(ShellCommands, WindowQuitEndsTheLoopWithZero) {
  expect_answer("main", "window_quit", Json::object(), "null");
  // Exactly one exit request, with code 0.
  EXPECT_EQ(t.desktop().exit_requests(), std::vector<int>{0});
}

TEST_F(ShellCommands, ToggleMaximizeFollowsTheMaximisedQuery) {
  struct Case {
    std::optional<bool> maximized;  // nullopt: the query fails
    std::string op;
  };
  // A failed query leads to maximize, the same as a window reported not maximised.
  for (const Case& c : {Case{true, "main:unmaximize"}, Case{false, "main:maximize"}, Case{std::nullopt, "main:maximize"}}) {
    t.desktop().clear_failures();
    t.desktop().clear_log();
    // For the failing case the window really is maximised (value_or(true)). Maximize is still
    // chosen, so the decision comes from the failed query and not from the desktop's real state.
    t.desktop().update_window("main", [&](auto& w) { w.maximized = c.maximized.value_or(true); });
    if (!c.maximized) t.desktop().fail_query("main", WindowQuery::IsMaximized);
    expect_answer("main", "window_toggle_maximize", Json::object(), "null");
    EXPECT_EQ(t.desktop().log(), std::vector<std::string>{c.op});
  }
}

TEST_F(ShellCommands, GetStateReadsEachQueryAndFailuresReadFalse) {
  t.desktop().update_window("main", [](auto& w) { w.maximized = true; w.fullscreen = false; w.focused = true; });
  expect_answer("main", "window_get_state", Json::object(), R"({"isMaximized":true,"isFullScreen":false,"isFocused":true})");
  t.desktop().update_window("main", [](auto& w) { w.maximized = true; w.fullscreen = true; w.focused = true; });
  // All three states are true before the queries fail, so each false in the second answer can only
  // come from the failure fallback.
  for (auto q : {WindowQuery::IsMaximized, WindowQuery::IsFullScreen, WindowQuery::IsFocused}) t.desktop().fail_query("main", q);
  expect_answer("main", "window_get_state", Json::object(), R"({"isMaximized":false,"isFullScreen":false,"isFocused":false})");
}

TEST_F(ShellCommands, AttentionSetsTheTooltip) {
  add_tray();
  expect_answer("main", "window_attention", Json{{"attention", {{"count", 12}, {"isUrgent", false}}}}, "null");
  expect_answer("main", "window_attention", Json{{"attention", {4294967295u, false}}}, "null");
  expect_answer("main", "window_attention", Json{{"attention", {{"count", 0}, {"isUrgent", false}}}}, "null");
  // One tooltip per call: the count is appended after a middle dot, and a count of 0 restores the
  // bare tooltip.
  const auto tooltips = t.desktop().tray("main")->tooltips;
  ASSERT_EQ(tooltips.size(), 3u);
  EXPECT_EQ(tooltips[0], "Tessellane \u00b7 12 esperando");
  EXPECT_EQ(tooltips[1], "Tessellane \u00b7 4294967295 esperando");
  EXPECT_EQ(tooltips[2], "Tessellane");
  // 33 characters: the middle dot is one character (two bytes in UTF-8).
  EXPECT_EQ(tooltips[1].size(), 34u);
}

TEST_F(ShellCommands, AttentionIsRaisedOnlyWhenUrgentAndTheWindowIsNotInFront) {
  struct Case {
    const char* what;
    bool urgent;
    bool focused;
    bool minimized;
    std::optional<WindowQuery> failing;
    const char* expected;
  };
  // Attention is informational only when urgent and the window is unfocused or minimised. A failed
  // focus query counts as unfocused, so attention is raised. A failed minimised query counts as
  // not minimised, so a focused window counts as in front and gets none.
  const std::vector<Case> cases = {
      {"urgent, unfocused", true, false, false, std::nullopt, "main:attention informational"},
      {"urgent, focused and minimised", true, true, true, std::nullopt, "main:attention informational"},
      {"urgent, focused in front", true, true, false, std::nullopt, "main:attention none"},
      {"not urgent, unfocused", false, false, false, std::nullopt, "main:attention none"},
      {"urgent, focus query fails", true, true, false, WindowQuery::IsFocused, "main:attention informational"},
      {"urgent, focused, minimised query fails", true, true, true, WindowQuery::IsMinimized, "main:attention none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.desktop().clear_failures();
    t.desktop().clear_log();
    t.desktop().update_window("main", [&](auto& w) { w.focused = c.focused; w.minimized = c.minimized; });
    if (c.failing) t.desktop().fail_query("main", *c.failing);
    // No tray icon here: the tooltip step is skipped and the rest still runs.
    expect_answer("main", "window_attention", Json{{"attention", {{"count", 1}, {"isUrgent", c.urgent}}}}, "null");
    EXPECT_EQ(t.desktop().log(), std::vector<std::string>{c.expected});
  }
}

TEST_F(ShellCommands, AttentionGoesOnWhenTheTooltipOrRequestFails) {
  add_tray();
  // Both the tooltip update and the attention request fail; the command still resolves with null
  // instead of an error.
  t.desktop().fail_call(test_support::Call::Tooltip);
  t.desktop().fail_call(test_support::Call::Attention);
  expect_answer("main", "window_attention", Json{{"attention", {3, true}}}, "null");
}

TEST_F(ShellCommands, OpenExternalHandsOnlyWebAddressesToTheSystem) {
  // Only http and https addresses are opened, normalised with the scheme and host lowercased and a
  // root slash added. Other schemes, relative paths, empty and unparsable text are dropped, yet
  // still answered with null.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"HTTPS://Example.COM", "https://example.com/"},
      {"http://localhost:3000/docs?q=1#top", "http://localhost:3000/docs?q=1#top"},
      {"mailto:someone@example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"tessellane://pages/index.html", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  for (const auto& [url, opened] : cases) {
    SCOPED_TRACE(url);
    // opened_urls accumulates across cases, so each case compares against the count taken just
    // before its own call.
    const auto before = t.desktop().opened_urls().size();
    expect_answer("main", "open_external", Json{{"url", url}}, "null");
    const auto urls = t.desktop().opened_urls();
    if (opened) {
      ASSERT_EQ(urls.size(), before + 1);
      EXPECT_EQ(urls.back(), *opened);
    } else {
      EXPECT_EQ(urls.size(), before);
    }
  }
}

TEST_F(ShellCommands, OpenExternalAnswersNullWhenTheSystemFails) {
  // A failing system open is not reported to the page; the answer stays null.
  t.desktop().fail_call(test_support::Call::OpenUrl);
  expect_answer("main", "open_external", Json{{"url", "https://example.com/"}}, "null");
}

}  // namespace
}  // namespace tessellane_desktop::main
