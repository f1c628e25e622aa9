// The quick page's commands through the dispatcher, on the headless desktop
// and real files.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include "capture/editors.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "shell/local_origin.h"
#include "capture/quick_window.h"
#include "support/capture_desktop.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::read_text;
using test_support::write_text;
using shell::Json;
namespace fs = std::filesystem;

// The decoded 2 x 2 PNG, made once and written as a file by the tests that need a real image.
const std::string kPng = test_support::image_bytes(test_support::kPngBase64);

class QuickCommands : public test_support::CaptureDesktop {
 protected:
  // Clearing the log after the window is added lets each test's log checks start from nothing.
  QuickCommands() {
    t.add_window("quick", "quick/quick.html");
    t.desktop().clear_log();
  }

  // A card as the watcher records it.
  void add_card(const std::string& id, const fs::path& file) { t.app().state<QuickCards>().add(id, file); }
  // Counts every card still held, whether handed to the page or still waiting.
  std::size_t card_count() { return t.app().state<QuickCards>().cards().size(); }
  // A call from the quick page.
  std::string quick(const std::string& command, Json args = Json::object()) {
    // Goes through the dispatcher as if the quick window's page had called, and expects the call
    // to succeed.
    return call("quick", command, std::move(args));
  }
};

TEST_F(QuickCommands, TakeHandsOverPendingCardsOnceAndSkipsUnreadableFiles) {
  // With no cards the answer is an empty JSON array.
  EXPECT_EQ(quick("quick_take"), "[]");
  // "abc" encodes to "YWJj" and "c" to "Yw==", and the uppercase ".PNG" still gives image/png.
  write_text(home / "a.PNG", "abc");
  write_text(home / "c.jpeg", "c");
  add_card("1", home / "a.PNG");
  // This file is never written, so card 2 cannot be read and is missing from the answer.
  add_card("2", home / "deleted.png");
  add_card("3", home / "c.jpeg");

  const auto answer = Json::parse(quick("quick_take"));
  EXPECT_EQ(answer, Json::parse(R"([{"id":"1","thumbnail":"data:image/png;base64,YWJj"},)"
                                R"({"id":"3","thumbnail":"data:image/jpeg;base64,Yw=="}])"));
  // Cards already handed over are not handed over again.
  EXPECT_EQ(quick("quick_take"), "[]");

  // The unreadable card stays, so dismissing the others leaves the window up.
  quick("quick_dismiss", {{"id", "1"}});
  quick("quick_dismiss", {{"id", "3"}});
  EXPECT_EQ(card_count(), 1u);
  // Card 2 is still held, so the empty check hides nothing and the log stays empty.
  hide_quick_when_empty(t.app());
  EXPECT_TRUE(t.desktop().log().empty());
}

TEST_F(QuickCommands, TakeKeepsItsAnswerWithinItsLimitAndWakesThePageForTheRest) {
  // A file above the capture limit (sparse: no disk space taken) is left out.
  write_text(home / "huge.png", "");
  // One byte over the limit is enough to be left out.
  fs::resize_file(home / "huge.png", kMaxCaptureBytes + 1);
  add_card("1", home / "huge.png");
  EXPECT_EQ(quick("quick_take"), "[]");
  EXPECT_EQ(card_count(), 1u) << "left out, not forgotten";

  // Three cards of 40 bytes each (about 110 bytes of answer each) in answers of at most 250 bytes.
  for (const char* id : {"2", "3", "4"}) {
    // In compact form each card is 103 bytes (10 for the id part, 13 for the key, 22 for the
    // data-URL prefix, 56 for 40 bytes in Base64, 2 to close), so two cards with brackets and a
    // comma make 209 bytes, and a third would make 313.
    write_text(home / (std::string(id) + ".png"), std::string(40, 'x'));
    add_card(id, home / (std::string(id) + ".png"));
  }
  auto ids_of = [](const std::string& answer) {
    std::vector<std::string> ids;
    for (const auto& card : Json::parse(answer)) ids.push_back(card["id"].get<std::string>());
    return ids;
  };
  // The limit is on the whole answer text, not per card.
  const std::string first = take_quick_cards(t.app(), "quick", 250);
  EXPECT_LE(first.size(), 250u);
  EXPECT_EQ(ids_of(first), (std::vector<std::string>{"2", "3"}));
  // The one card that did not fit is signalled with a single "quick-wake" to the quick window, so
  // the page calls again.
  ASSERT_EQ(t.desktop().emits().size(), 1u);
  EXPECT_EQ(t.desktop().emits()[0].event, "quick-wake");
  EXPECT_EQ(t.desktop().emits()[0].label, "quick");

  // A card larger than the limit still goes alone.
  EXPECT_EQ(ids_of(take_quick_cards(t.app(), "quick", 10)), std::vector<std::string>{"4"});
  EXPECT_EQ(t.desktop().emits().size(), 1u) << "nothing left: no second wake";
  EXPECT_EQ(quick("quick_take"), "[]");
}

// Screen values are physical pixels; at scale 1.5 the 1920 x 1032 work area is 1280 x 688 logical,
// and the window is 272 logical pixels wide.
TEST(QuickWindowPlacement, BottomLeftOfTheWorkAreaAndNoHigherThanIt) {
  shell::Monitor monitor;
  monitor.rect = {{0, 0}, {1920, 1080}};
  monitor.work_area = {{0, 0}, {1920, 1032}};
  monitor.scale_factor = 1.5;
  struct Case {
    double height;
    double expected_height, x, y;
  };
  // 180 gives y = 688 - 180 = 508; 179.2 is rounded up to 180; 1342 is capped at the 688 of the
  // work area at y 0; NaN is treated like the largest height.
  const Case cases[] = {
      {180, 180, 0, 508},
      {179.2, 180, 0, 508},
      {1342, 688, 0, 0},
      {std::nan(""), 688, 0, 0},
  };
  for (const auto& c : cases) {
    const auto p = quick_window_placement(c.height, monitor);
    EXPECT_EQ(p.size.width, 272);
    EXPECT_DOUBLE_EQ(p.size.height, c.expected_height) << c.height;
    EXPECT_DOUBLE_EQ(p.x, c.x);
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.height;
  }
  // A work area beside a panel on the left and below one at the top.
  monitor.work_area = {{96, 60}, {1824, 960}};
  const auto p = quick_window_placement(100, monitor);
  EXPECT_DOUBLE_EQ(p.x, 64);
  EXPECT_DOUBLE_EQ(p.y, 40 + 640 - 100);
}

// Runs the same placement through the command, which must turn logical values into the window's
// physical pixels.
TEST_F(QuickCommands, LayoutSizesPlacesAndShowsWithoutActivating) {
  shell::Monitor monitor;
  monitor.rect = {{0, 0}, {1920, 1080}};
  monitor.work_area = {{0, 0}, {1920, 1032}};
  monitor.scale_factor = 1.5;
  t.desktop().set_primary_monitor(monitor);
  t.desktop().update_window("quick", [](auto& w) {
    w.visible = false;
    w.focused = false;
    w.scale_factor = 1.5;
  });

  // 272 x 180 times 1.5 gives 408 x 270, and y 508 times 1.5 gives 762.
  EXPECT_EQ(quick("quick_layout", {{"height", 180}}), "null");
  // Physical pixels at the window's scale: 272 x 180 at (0, 508) logical.
  EXPECT_EQ(t.desktop().log(), (std::vector<std::string>{"quick:set_size 408x270", "quick:set_position 0,762",
                                                         "quick:show_without_activating", "quick:always_on_top on"}));
  // Shown without activation, the window has not taken focus.
  EXPECT_FALSE(t.desktop().window("quick")->focused);

  // Already visible: only size and position.
  t.desktop().clear_log();
  // 1342 is capped at 688 logical, which is 1032 physical, the full work-area height.
  quick("quick_layout", {{"height", 1342}});
  EXPECT_EQ(t.desktop().log(), (std::vector<std::string>{"quick:set_size 408x1032", "quick:set_position 0,0"}));

  // A failed visibility query counts as hidden.
  t.desktop().clear_log();
  // With the visibility query failing, the command shows the window again, so all four steps are
  // logged.
  t.desktop().fail_query("quick", shell::WindowQuery::IsVisible);
  quick("quick_layout", {{"height", 10}});
  EXPECT_EQ(t.desktop().log().size(), 4u);
}

TEST_F(QuickCommands, LayoutHidesOnNoHeightAndLeavesTheWindowAloneWithoutAMonitor) {
  // Zero and negative heights hide the window instead of sizing it.
  for (const int height : {0, -5}) {
    t.desktop().clear_log();
    EXPECT_EQ(quick("quick_layout", {{"height", height}}), "null");
    EXPECT_EQ(t.desktop().log(), std::vector<std::string>{"quick:hide_async"});
  }
  t.desktop().clear_log();
  // Without a monitor, nothing is done to the window, yet the call still answers null.
  t.desktop().fail_call(test_support::Call::Monitor);
  EXPECT_EQ(quick("quick_layout", {{"height", 180}}), "null");
  EXPECT_TRUE(t.desktop().log().empty());

  // Invoked directly, since this call is expected to fail and the helper would flag that.
  auto missing = t.invoke("quick", "quick_layout", Json::object());
  ASSERT_TRUE(missing.wait());
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.text().find("height"), std::string::npos);

  // The calling window is read before the height: a call whose window has
  // gone is refused for that, whatever its arguments.
  auto gone = t.invoke("capture-7", "quick_layout", Json::object(), shell::local_page_url("editor/editor.html"));
  ASSERT_TRUE(gone.wait());
  EXPECT_FALSE(gone.ok());
  EXPECT_EQ(gone.text(), "current webview is not a WebviewWindow");
}

TEST_F(QuickCommands, CopyPutsImagesOnTheClipboardAndAnswersFalseForAnythingElse) {
  write_text(home / "shot.png", kPng);
  write_text(home / "photo.jpg", test_support::image_bytes(test_support::kJpegBase64));
  // An image extension is not enough: text content and a truncated PNG are refused, like a missing
  // file and the unknown id "99".
  write_text(home / "text.png", "just some text");
  write_text(home / "cut.png", kPng.substr(0, kPng.size() / 2));
  add_card("1", home / "shot.png");
  add_card("2", home / "photo.jpg");
  add_card("3", home / "text.png");
  add_card("4", home / "gone.png");
  add_card("5", home / "cut.png");

  EXPECT_EQ(quick("quick_copy", {{"id", "1"}}), R"({"ok":true})");
  EXPECT_EQ(quick("quick_copy", {{"id", "2"}}), R"({"ok":true})");
  for (const char* id : {"3", "4", "5", "99"}) EXPECT_EQ(quick("quick_copy", {{"id", id}}), R"({"ok":false})") << id;
  const auto clipboard = t.desktop().clipboard_images();
  ASSERT_EQ(clipboard.size(), 2u);
  // The clipboard gets the file's bytes unchanged.
  EXPECT_EQ(std::string(clipboard[0].begin(), clipboard[0].end()), kPng);

  // A failing clipboard turns even a good image into false.
  t.desktop().fail_call(test_support::Call::Clipboard);
  EXPECT_EQ(quick("quick_copy", {{"id", "1"}}), R"({"ok":false})");
  EXPECT_EQ(card_count(), 5u);  // copying keeps the cards
}

TEST_F(QuickCommands, SaveCopiesTheFileWhereTheUserChooses) {
  write_text(home / "shot.jpg", "jpeg bytes kept as they are");
  add_card("1", home / "shot.jpg");

  EXPECT_EQ(quick("quick_save", {{"id", "1"}}), R"({"ok":false})");  // cancelled
  ASSERT_EQ(t.desktop().save_dialogs().size(), 1u);
  const auto dialog = t.desktop().save_dialogs()[0];
  // The dialog starts in Pictures/Capturas under home, which is made before the dialog opens.
  EXPECT_EQ(dialog.start_folder, home / "Pictures/Capturas");
  EXPECT_TRUE(fs::is_directory(home / "Pictures/Capturas"));
  // The suggested name carries the date and time and ends in ".png" even for a JPEG card.
  EXPECT_TRUE(std::regex_match(dialog.file_name, std::regex(R"(Captura \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png)")))
      << dialog.file_name;
  EXPECT_EQ(dialog.filter_name, "PNG");
  EXPECT_EQ(dialog.filter_extensions, std::vector<std::string>{"png"});
  // The dialog has no owner window.
  EXPECT_FALSE(dialog.owner_label);

  // Quotes in the name check that the path comes back through JSON escaping intact.
  const fs::path target = home / "out \"quoted\".png";
  t.desktop().answer_save_dialog(target);
  EXPECT_EQ(Json::parse(quick("quick_save", {{"id", "1"}})), (Json{{"ok", true}, {"path", target.string()}}));
  // The file is copied byte for byte, with no conversion to PNG.
  EXPECT_EQ(read_text(target), "jpeg bytes kept as they are");

  // Unknown cards and failed writes show as false.
  EXPECT_EQ(quick("quick_save", {{"id", "2"}}), R"({"ok":false})");
  // A target in a folder that does not exist makes the write fail, which answers false.
  t.desktop().answer_save_dialog(home / "no such folder/x.png");
  EXPECT_EQ(quick("quick_save", {{"id", "1"}}), R"({"ok":false})");
}

// Both calls are sent before either is awaited, so the dismissal may run while the edit is in
// progress.
TEST_F(QuickCommands, EditFollowedAtOnceByDismissStillOpensTheEditor) {
  write_text(home / "shot.png", kPng);
  add_card("7", home / "shot.png");
  auto edit = t.invoke("quick", "quick_edit", Json{{"id", "7"}});
  auto dismiss = t.invoke("quick", "quick_dismiss", Json{{"id", "7"}});
  ASSERT_TRUE(edit.wait());
  ASSERT_TRUE(dismiss.wait());
  EXPECT_EQ(edit.text(), "null");
  EXPECT_EQ(dismiss.text(), "null");
  // The editor window is numbered from 1.
  const auto editor = t.desktop().window("capture-1");
  ASSERT_TRUE(editor);
  // The dismissal still removed the card.
  EXPECT_EQ(card_count(), 0u);

  // An unknown card opens nothing and still answers.
  EXPECT_EQ(quick("quick_edit", {{"id", "8"}}), "null");
  // No second editor window is made for the unknown id.
  EXPECT_FALSE(t.desktop().window("capture-2"));
}

TEST_F(QuickCommands, TheWindowHidesShortlyAfterTheLastDismissalUnlessACardArrives) {
  // Not even a known id is needed: an empty card list is enough.
  EXPECT_EQ(quick("quick_dismiss", {{"id", "nothing"}}), "null");
  // The hiding happens later, not within the call, so the test polls for it.
  test_support::eventually([&] { return !t.desktop().window("quick")->visible; });
  EXPECT_FALSE(t.desktop().window("quick")->visible);

  // The check itself: a card, or a pending id, keeps the window.
  t.desktop().clear_log();
  // A card that was added and never taken is held and waiting, so the check hides nothing; after
  // forget drops the card, its waiting id still keeps the window.
  add_card("1", home / "a.png");
  hide_quick_when_empty(t.app());
  t.app().state<QuickCards>().forget("1");
  hide_quick_when_empty(t.app());
  EXPECT_TRUE(t.desktop().log().empty());
}

}  // namespace
}  // namespace tessellane_desktop::capture

namespace tessellane_desktop::capture {
namespace {

TEST_F(QuickCommands, TheHiddenWindowIsGivenBackOnlyWhenNoCardIsLeftOrWaits) {
  const auto quick_window = [&] { return t.desktop().window("quick"); };
  // Shown, or holding a card, or with one waiting: it stays.
  release_quick_window_when_idle(t.app());
  ASSERT_TRUE(quick_window());
  t.desktop().update_window("quick", [](auto& w) { w.visible = false; });
  add_card("1", home / "a.png");
  release_quick_window_when_idle(t.app());
  ASSERT_TRUE(quick_window());
  // Taking moves the card out of the waiting list, but the card is still held until it is
  // dismissed.
  quick("quick_take");
  release_quick_window_when_idle(t.app());
  ASSERT_TRUE(quick_window()) << "a card taken but not dismissed";

  quick("quick_dismiss", {{"id", "1"}});
  release_quick_window_when_idle(t.app());
  // Hidden, with no card held and none waiting, the window is closed.
  EXPECT_FALSE(quick_window());
  // A second call with no window must do nothing and not fail.
  release_quick_window_when_idle(t.app());  // nothing to give back
}

TEST_F(QuickCommands, CardsNotDismissedWaitAgainOldestFirstForAPageThatCameBack) {
  // The ids are added in an order that is neither numeric nor string order, so the check shows the
  // waiting order follows arrival.
  for (const char* id : {"2", "10", "9", "11"}) add_card(id, home / "a.png");
  quick("quick_take");
  quick("quick_dismiss", {{"id", "9"}});
  add_card("12", home / "a.png");  // arrived after the take: still waiting

  auto& cards = t.app().state<QuickCards>();
  cards.offer_all_again();
  // Card 9 was dismissed and 12 was already waiting; the result keeps arrival order, so "10" stays
  // after "2" although string order would put it first.
  EXPECT_EQ(cards.pending(), (std::vector<std::string>{"2", "10", "11", "12"}));
}

}  // namespace
}  // namespace tessellane_desktop::capture
