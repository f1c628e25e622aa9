// The headless runtime other tests lean on: its window log and scripted
// failures, tray and menu, restart, dialogs.
#include <gtest/gtest.h>

#include "support/test_app.h"

namespace shell = tessellane_desktop::shell;
using tessellane_desktop::test_support::TestApp;

// The failures scripted below stay in force for every later call: both unminimize attempts fail,
// and the log records each attempt.
TEST(ShellHeadless, LogsWindowOperationsAndPlaysScriptedFailures) {
  TestApp t;
  t.add_window("main");
  auto main = t.app().get_window("main");
  ASSERT_TRUE(main);
  // Only the Unminimize op on "main" is scripted to fail, so minimize and hide still go through
  // and are logged normally.
  t.desktop().fail_op("main", shell::WindowOp::Unminimize, "gone");
  // A failed query is not logged; the expected log below holds only the creation and the ops.
  t.desktop().fail_query("main", shell::WindowQuery::IsFocused);
  EXPECT_TRUE(main->minimize());
  EXPECT_FALSE(main->unminimize());
  EXPECT_EQ(main->unminimize().error().message, "gone");
  // value_or(false) means a failed query would also fail this check. The refused unminimize left
  // the window minimized.
  EXPECT_TRUE(main->is_minimized().value_or(false));
  EXPECT_FALSE(main->is_focused());
  EXPECT_TRUE(main->hide());
  // value_or(true) means only a successful query that reports the window hidden passes.
  EXPECT_FALSE(main->is_visible().value_or(true));
  EXPECT_EQ(t.desktop().log(), (std::vector<std::string>{"main:create tessellane://pages/index.html", "main:minimize",
                                                         "main:unminimize (failed)", "main:unminimize (failed)",
                                                         "main:hide"}));
  // An unknown label yields an empty handle rather than an error.
  EXPECT_FALSE(t.app().get_window("nope"));
}

TEST(ShellHeadless, TrayMenuAndIconEventsReachTheirHandlers) {
  TestApp t;
  std::vector<std::string> seen;
  shell::TrayConfig tray;
  tray.id = "main";
  tray.tooltip = "Tessellane";
  // The Check entry starts marked. Firing it at the next step flips the mark before the handler
  // runs, so the handler records plain "edit-each" with no " checked".
  tray.menu = {{shell::MenuEntry::Kind::Item, "show", "Mostrar"},
               {shell::MenuEntry::Kind::Check, "edit-each", "Mostrar cada captura", true, true}};
  ASSERT_TRUE(t.app().build_tray(
      tray,
      [&](const shell::AppHandle& app, std::string_view id) {
        seen.push_back(std::string(id) + (app.menu_item_checked(id).value_or(false) ? " checked" : ""));
      },
      [&](const shell::AppHandle&, const shell::TrayIconEvent& e) { seen.push_back("icon " + e.id); }));
  // The id "main" is already taken, so a second build fails even with empty handlers.
  EXPECT_FALSE(t.app().build_tray(tray, {}, {})) << "one tray per id";

  t.desktop().fire_menu_event("show");
  t.desktop().fire_menu_event("edit-each");  // the mark flips before the handler looks
  t.desktop().fire_tray_event({"main"});
  // No tray has the id "other", so this event reaches no handler and adds nothing to seen.
  t.desktop().fire_tray_event({"other"});
  EXPECT_EQ(seen, (std::vector<std::string>{"show", "edit-each", "icon main"}));

  auto icon = t.app().tray_by_id("main");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->set_tooltip("Tessellane · 3 esperando"));
  // tooltips records each set_tooltip call. The tooltip from the config is not in it, so it holds
  // one entry here.
  EXPECT_EQ(t.desktop().tray("main")->tooltips, (std::vector<std::string>{"Tessellane · 3 esperando"}));
  EXPECT_FALSE(t.app().tray_by_id("other"));
}

TEST(ShellHeadless, RestartIsRecordedAndNeverReturns) {
  TestApp t;
  int hooked = 0;
  t.desktop().on_restart([&] { ++hooked; });
  // restart reports success by throwing Restarted, after counting the restart and running the hook
  // once.
  EXPECT_THROW(t.app().restart(), shell::headless::Restarted);
  EXPECT_EQ(t.desktop().restarts(), 1);
  EXPECT_EQ(hooked, 1);
}

// Queued answers are handed out in order. Once the queue is empty, a dialog reads as cancelled,
// and each request's options are still recorded.
TEST(ShellHeadless, SaveDialogsAnswerFromTheQueueThenCancel) {
  TestApp t;
  t.desktop().answer_save_dialog(std::filesystem::path("/tmp/a.png"));
  shell::SaveDialogOptions options;
  options.file_name = "captura.png";
  EXPECT_EQ(t.app().save_file_dialog(options), std::filesystem::path("/tmp/a.png"));
  EXPECT_EQ(t.app().save_file_dialog(options), std::nullopt);
  ASSERT_EQ(t.desktop().save_dialogs().size(), 2u);
  EXPECT_EQ(t.desktop().save_dialogs()[0].file_name, "captura.png");
}
