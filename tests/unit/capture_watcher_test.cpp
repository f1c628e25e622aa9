// The screenshot watcher on real folders, one poll at a time, and the quick
// window it creates or wakes.
#include <gtest/gtest.h>

#include <set>

#include "capture/editors.h"
#include "common/local_navigation.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "capture/screenshot_watcher.h"
#include "capture/settings.h"
#include "support/capture_desktop.h"
#include "shell/local_origin.h"
#include "shell/url.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::write_text;
namespace fs = std::filesystem;

class Watcher : public test_support::CaptureDesktop {
 protected:
  Watcher() { fs::create_directories(shots); }

  std::map<std::string, fs::path> cards() {
    auto& quick = t.app().state<QuickCards>();
    std::lock_guard lock(quick.cards_mutex);
    return quick.cards;
  }
  std::vector<std::string> pending() {
    auto& quick = t.app().state<QuickCards>();
    std::lock_guard lock(quick.pending_mutex);
    return quick.pending;
  }
  void polls(ScreenshotWatcher& watcher, int count) {
    for (int i = 0; i < count; ++i) watcher.poll();
  }
  void set_edit_captures(bool on) {
    const auto path = locate_settings_file(t.app());
    ASSERT_TRUE(path);
    write_text(*path, settings_text(on));
  }
  std::size_t wakes() {
    std::size_t n = 0;
    for (const auto& e : t.desktop().emits()) n += e.event == "quick-wake" && e.payload == "null";
    return n;
  }

  const fs::path shots = home / "Pictures/Screenshots";
};

TEST_F(Watcher, ANewFileBecomesACardOnceItsSizeHoldsForOnePoll) {
  write_text(shots / "before.png", "already here");
  ScreenshotWatcher watcher(t.app());
  EXPECT_EQ(watcher.folders(), std::vector<fs::path>{shots});

  write_text(shots / "shot.png", "0123456789");
  watcher.poll();
  EXPECT_TRUE(cards().empty());
  watcher.poll();
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "shot.png"}}));
  EXPECT_EQ(pending(), std::vector<std::string>{"1"});

  // The first card built the hidden quick window; nothing was woken.
  const auto created = t.desktop().created_windows();
  ASSERT_EQ(created.size(), 1u);
  const auto& quick = created[0];
  EXPECT_EQ(quick.label, "quick");
  EXPECT_EQ(quick.url, shell::local_page_url("quick/quick.html"));
  EXPECT_EQ(quick.title, "Capturas \xC2\xB7 Tessellane");
  ASSERT_TRUE(quick.inner_size);
  EXPECT_EQ(quick.inner_size->width, 272);
  EXPECT_EQ(quick.inner_size->height, 180);
  EXPECT_FALSE(quick.visible);
  EXPECT_FALSE(quick.focused);
  EXPECT_FALSE(quick.decorations);
  EXPECT_FALSE(quick.shadow);
  EXPECT_FALSE(quick.resizable);
  EXPECT_FALSE(quick.center);
  EXPECT_TRUE(quick.transparent);
  EXPECT_TRUE(quick.always_on_top);
  EXPECT_TRUE(quick.skip_taskbar);
  EXPECT_FALSE(quick.position);
  EXPECT_EQ(quick.init_scripts.size(), 1u);
  ASSERT_TRUE(quick.on_navigation);
  EXPECT_FALSE(quick.on_navigation(*shell::Url::parse("https://example.com/")));
  EXPECT_EQ(wakes(), 0u);

  // Two more in one poll: both wake the window that exists now.
  write_text(shots / "two.png", "22");
  write_text(shots / "three.jpg", "333");
  polls(watcher, 2);
  EXPECT_EQ(cards().size(), 3u);
  EXPECT_EQ(pending().size(), 3u);
  EXPECT_EQ(t.desktop().created_windows().size(), 1u);
  EXPECT_EQ(wakes(), 2u);
  EXPECT_FALSE(cards().count("4"));
}

TEST_F(Watcher, WaitsWhileASizeChangesAndNeverTakesAnEmptyOrUnreadableFile) {
  ScreenshotWatcher watcher(t.app());
  write_text(shots / "growing.png", "12");
  write_text(shots / "empty.png", "");
  fs::create_symlink(home / "nowhere.png", shots / "dangling.png");
  fs::create_directories(shots / "folder.png");
  watcher.poll();
  write_text(shots / "growing.png", "1234");
  watcher.poll();
  write_text(shots / "growing.png", "1");  // shrinking counts as a change too
  watcher.poll();
  EXPECT_TRUE(cards().empty());
  polls(watcher, 3);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "growing.png"}}));
}

TEST_F(Watcher, AFileThatComesBackWithTheSameSizeIsTakenAtOnceButAnAnnouncedOneNeverAgain) {
  ScreenshotWatcher watcher(t.app());
  write_text(shots / "flicker.png", "abc");
  watcher.poll();
  fs::remove(shots / "flicker.png");
  watcher.poll();
  write_text(shots / "flicker.png", "xyz");
  watcher.poll();  // its size was recorded before it vanished
  EXPECT_EQ(cards().size(), 1u);

  fs::remove(shots / "flicker.png");
  watcher.poll();
  write_text(shots / "flicker.png", "written again");
  polls(watcher, 3);
  EXPECT_EQ(cards().size(), 1u);
}

TEST_F(Watcher, WithTheSettingOffScreenshotsAreSeenWithoutCardsOrNumbers) {
  set_edit_captures(false);
  ScreenshotWatcher watcher(t.app());
  write_text(shots / "quiet.png", "q");
  polls(watcher, 2);
  EXPECT_TRUE(cards().empty());
  EXPECT_TRUE(t.desktop().created_windows().empty());

  set_edit_captures(true);
  polls(watcher, 2);
  EXPECT_TRUE(cards().empty());  // switching it on brings no card for it
  write_text(shots / "loud.png", "l");
  polls(watcher, 2);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "loud.png"}}));
}

TEST_F(Watcher, AFolderThatAppearsLaterIsWatchedFromTheNextRefresh) {
  const fs::path later = home / "Pictures/Capturas de pantalla";
  ScreenshotWatcher watcher(t.app());
  polls(watcher, 5);
  write_text(later / "first ever.png", "1");
  polls(watcher, static_cast<int>(kFolderRefreshPolls) - 6);
  EXPECT_EQ(watcher.folders().size(), 1u);
  watcher.poll();  // the 40th
  EXPECT_EQ(watcher.folders(), (std::vector<fs::path>{shots, later}));
  polls(watcher, 2);
  EXPECT_TRUE(cards().empty());  // what it held when it joined stays seen

  write_text(later / "second.png", "2");
  polls(watcher, 2);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", later / "second.png"}}));
}

TEST_F(Watcher, TheSameFolderUnderTwoPathsGivesTwoCards) {
  fs::create_directory_symlink(shots, home / "Pictures/Capturas de pantalla");
  ScreenshotWatcher watcher(t.app());
  ASSERT_EQ(watcher.folders().size(), 2u);
  write_text(shots / "twice.png", "2");
  polls(watcher, 2);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "twice.png"},
                                                      {"2", home / "Pictures/Capturas de pantalla/twice.png"}}));
}

TEST_F(Watcher, AFailedWindowBuildIsTriedAgainWithTheNextCard) {
  ScreenshotWatcher watcher(t.app());
  t.desktop().fail_call(test_support::Call::CreateWindow);
  write_text(shots / "a.png", "a");
  polls(watcher, 2);
  EXPECT_EQ(pending(), std::vector<std::string>{"1"});
  EXPECT_FALSE(t.desktop().window("quick"));

  t.desktop().clear_failures();
  write_text(shots / "b.png", "b");
  polls(watcher, 2);
  EXPECT_TRUE(t.desktop().window("quick"));
  EXPECT_EQ(pending(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Watcher, AFolderLeftAloneIsNotListedAgainYetItsChangesAndGrowingFilesShow) {
  ScreenshotWatcher watcher(t.app());
  write_text(shots / "slow.png", "");  // still empty: never settles
  polls(watcher, kPollsBeforeTrustingAFolder + 2);
  EXPECT_TRUE(cards().empty());

  // Writing into a file does not change its folder: the file is still looked at.
  write_text(shots / "slow.png", "now written");
  polls(watcher, 2);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "slow.png"}}));

  // A new entry, made or moved in, changes the folder and is found.
  polls(watcher, kPollsBeforeTrustingAFolder + 2);
  write_text(home / "elsewhere.png", "moved");
  fs::rename(home / "elsewhere.png", shots / "moved.png");
  polls(watcher, 2);
  EXPECT_EQ(cards().size(), 2u);
  EXPECT_EQ(cards()["2"], shots / "moved.png");

  // The folder replaced by another one under the same path is listed afresh;
  // what the new one holds is new.
  polls(watcher, kPollsBeforeTrustingAFolder + 2);
  fs::rename(shots, home / "old shots");
  write_text(shots / "fresh.png", "f");
  polls(watcher, 2);
  EXPECT_EQ(cards()["3"], shots / "fresh.png");
}

TEST_F(Watcher, ABurstIsAnnouncedAFewPerPollOldestFirstAndNothingIsLost) {
  ScreenshotWatcher watcher(t.app());
  constexpr std::size_t kBurst = 2 * kMaxAnnouncementsPerPoll + 3;
  for (std::size_t i = 0; i < kBurst; ++i) write_text(shots / ("burst " + std::to_string(i) + ".png"), "b");
  polls(watcher, 2);
  EXPECT_EQ(cards().size(), kMaxAnnouncementsPerPoll);

  // While it waits its turn, one file is removed and one is written again.
  std::vector<fs::path> waiting;
  {
    std::set<fs::path> announced;
    for (const auto& [id, path] : cards()) announced.insert(path);
    for (std::size_t i = 0; i < kBurst; ++i)
      if (!announced.count(shots / ("burst " + std::to_string(i) + ".png")))
        waiting.push_back(shots / ("burst " + std::to_string(i) + ".png"));
  }
  ASSERT_EQ(waiting.size(), kBurst - kMaxAnnouncementsPerPoll);
  fs::remove(waiting.front());
  write_text(waiting.back(), "being written again");
  polls(watcher, 3);

  const auto all = cards();
  EXPECT_EQ(all.size(), kBurst - 1);
  std::set<fs::path> paths;
  for (const auto& [id, path] : all) paths.insert(path);
  EXPECT_FALSE(paths.count(waiting.front())) << "a removed file takes no card";
  EXPECT_TRUE(paths.count(waiting.back())) << "a rewritten file settles once it holds still";
  // The ids run on without a gap: the removed file took no number.
  for (std::size_t id = 1; id <= kBurst - 1; ++id) EXPECT_TRUE(all.count(std::to_string(id))) << id;
}

TEST_F(Watcher, ACaptureTooLargeToShowBecomesNoCardAndTakesNoNumber) {
  ScreenshotWatcher watcher(t.app());
  write_text(shots / "huge.png", "");
  fs::resize_file(shots / "huge.png", kMaxCaptureBytes + 1);  // sparse
  polls(watcher, 3);
  EXPECT_TRUE(cards().empty());
  write_text(shots / "normal.png", "n");
  polls(watcher, 2);
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "normal.png"}}));
}

TEST_F(Watcher, TheThreadBodyPollsAfterEverySleep) {
  int sleeps = 0;
  watch_screenshots(t.app(), [&](std::chrono::milliseconds interval) {
    EXPECT_EQ(interval, std::chrono::milliseconds(700));
    if (++sleeps == 1) write_text(shots / "looped.png", "x");
    return sleeps <= 3;
  });
  EXPECT_EQ(cards(), (std::map<std::string, fs::path>{{"1", shots / "looped.png"}}));
}

TEST(GuardLocalNavigation, AllowsOnlyTheLocalPages) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"tessellane://pages/quick/quick.html", true},
      {"TESSELLANE://PAGES/editor/editor.html?x#y", true},
      {"tessellane://elsewhere/index.html", true},  // the shell's own scheme
      {"http://pages:8080/index.html", false},       // the local pages' host, but a network page
      {"http://localhost:5180/", false},
      {"http://127.0.0.1:4370/", false},
      {"https://example.com/pages", false},
      {"file:///home/ana/Pictures/a.png", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    const auto url = shell::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(common::guard_local_navigation(*url), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace tessellane_desktop::capture
