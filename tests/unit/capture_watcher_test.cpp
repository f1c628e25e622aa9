// The screenshot watcher on real folders, one poll at a time, and the quick
// window it creates or wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "capture/editors.h"
#include "common/local_navigation.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "capture/screenshot_folders.h"
#include "capture/screenshot_watcher.h"
#include "capture/settings.h"
#include "support/capture_desktop.h"
#include "shell/local_origin.h"
#include "shell/url.h"
#include "platform/files.h"
#include "platform/folder_changes.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::write_text;
namespace fs = std::filesystem;

// Waits until the system's file clock has passed the file's change time, so
// that the file counts as made before whatever starts next.
bool file_clock_passed(const fs::path& path) {
  const auto info = platform::file_info(path);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (info && platform::file_clock_now() <= info->changed) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return info.ok();
}

class Watcher : public test_support::CaptureDesktop {
 protected:
  Watcher() { fs::create_directories(shots); }

  // A watcher of the system's candidates on the test's home; with
  // `notifications`, the system's folder notifications too.
  std::unique_ptr<ScreenshotWatcher> watch(bool notifications = false) {
    return std::make_unique<ScreenshotWatcher>(t.app(), find_screenshot_folder_candidates,
                                               notifications ? platform::FolderChanges::open().value() : nullptr, now);
  }
  // The regular polls, 700 ms apart on the watcher's clock.
  void polls(ScreenshotWatcher& watcher, int count) {
    for (int i = 0; i < count; ++i) {
      now = std::max(now, last_poll + kWatchInterval);
      watcher.poll(now);
      last_poll = now;
    }
  }
  // What the notifications reported so far, handled `after` the last poll.
  void hear(ScreenshotWatcher& watcher, std::chrono::milliseconds after = {}) {
    now += after;
    watcher.handle(watcher.wait_for_changes(WatchClock::time_point{}), now);
  }

  std::map<std::string, fs::path> cards() { return t.app().state<QuickCards>().cards(); }
  std::vector<std::string> pending() { return t.app().state<QuickCards>().pending(); }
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
  // Writes a screenshot elsewhere and moves it in, as screenshot tools do.
  void move_in(const fs::path& path, std::string_view content) {
    write_text(home / "staging.png", content);
    fs::create_directories(path.parent_path());
    fs::rename(home / "staging.png", path);
  }

  WatchClock::time_point now = WatchClock::time_point{} + std::chrono::hours(1);
  WatchClock::time_point last_poll = now;
  const fs::path shots = home / "Pictures/Screenshots";
};

using Cards = std::map<std::string, fs::path>;

TEST_F(Watcher, ANewFileBecomesACardOnceItsSizeHoldsForOnePoll) {
  write_text(shots / "before.png", "already here");
  auto watcher = watch();
  EXPECT_EQ(watcher->folders(), std::vector<fs::path>{shots});

  write_text(shots / "shot.png", "0123456789");
  polls(*watcher, 1);
  EXPECT_TRUE(cards().empty());
  polls(*watcher, 1);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "shot.png"}}));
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
  polls(*watcher, 2);
  EXPECT_EQ(cards().size(), 3u);
  EXPECT_EQ(pending().size(), 3u);
  EXPECT_EQ(t.desktop().created_windows().size(), 1u);
  EXPECT_EQ(wakes(), 2u);
  EXPECT_FALSE(cards().count("4"));
}

TEST_F(Watcher, WaitsWhileASizeChangesAndNeverTakesAnEmptyOrUnreadableFile) {
  auto watcher = watch();
  write_text(shots / "growing.png", "12");
  write_text(shots / "empty.png", "");
  fs::create_symlink(home / "nowhere.png", shots / "dangling.png");
  fs::create_directories(shots / "folder.png");
  polls(*watcher, 1);
  write_text(shots / "growing.png", "1234");
  polls(*watcher, 1);
  write_text(shots / "growing.png", "1");  // shrinking counts as a change too
  polls(*watcher, 1);
  EXPECT_TRUE(cards().empty());
  polls(*watcher, 3);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "growing.png"}}));
}

TEST_F(Watcher, AFileThatComesBackWithTheSameSizeIsTakenAtOnceButAnAnnouncedOneNeverAgain) {
  auto watcher = watch();
  write_text(shots / "flicker.png", "abc");
  polls(*watcher, 1);
  fs::remove(shots / "flicker.png");
  polls(*watcher, 1);
  write_text(shots / "flicker.png", "xyz");
  polls(*watcher, 1);  // its size was recorded before it vanished
  EXPECT_EQ(cards().size(), 1u);

  fs::remove(shots / "flicker.png");
  polls(*watcher, 1);
  write_text(shots / "flicker.png", "written again");
  polls(*watcher, 3);
  EXPECT_EQ(cards().size(), 1u);
}

TEST_F(Watcher, WithTheSettingOffScreenshotsAreSeenWithoutCardsOrNumbers) {
  set_edit_captures(false);
  auto watcher = watch();
  write_text(shots / "quiet.png", "q");
  polls(*watcher, 2);
  EXPECT_TRUE(cards().empty());
  EXPECT_TRUE(t.desktop().created_windows().empty());

  set_edit_captures(true);
  polls(*watcher, 2);
  EXPECT_TRUE(cards().empty());  // switching it on brings no card for it
  write_text(shots / "loud.png", "l");
  polls(*watcher, 2);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "loud.png"}}));
}

TEST_F(Watcher, WithoutNotificationsAFolderThatAppearsLaterJoinsAtTheNextRefreshWithItsNewFiles) {
  const fs::path later = home / "Pictures/Capturas de pantalla";
  const fs::path moved = home / "OneDrive/Pictures/Screenshots";
  // A folder of old screenshots, moved into place while the program runs.
  write_text(home / "old shots/old.png", "old");
  ASSERT_TRUE(file_clock_passed(home / "old shots/old.png"));
  auto watcher = watch();
  polls(*watcher, 5);
  write_text(later / "first ever.png", "1");
  fs::create_directories(moved.parent_path());
  fs::rename(home / "old shots", moved);
  polls(*watcher, static_cast<int>(kFolderRefreshPolls) - 6);
  EXPECT_EQ(watcher->folders().size(), 1u);
  polls(*watcher, 1);  // the 40th
  EXPECT_EQ(watcher->folders(), (std::vector<fs::path>{shots, later, moved}));
  EXPECT_TRUE(cards().empty());
  polls(*watcher, 1);
  // The screenshot that made its folder is new; what was there before the start is not.
  EXPECT_EQ(cards(), (Cards{{"1", later / "first ever.png"}}));
  polls(*watcher, 2);
  EXPECT_EQ(cards().size(), 1u);
}

TEST_F(Watcher, TheSameFolderUnderTwoPathsGivesTwoCards) {
  fs::create_directory_symlink(shots, home / "Pictures/Capturas de pantalla");
  auto watcher = watch(/*notifications=*/true);
  ASSERT_EQ(watcher->folders().size(), 2u);
  write_text(shots / "twice.png", "2");
  hear(*watcher);
  hear(*watcher, kWatchInterval);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "twice.png"}, {"2", home / "Pictures/Capturas de pantalla/twice.png"}}));
  polls(*watcher, 2);
  EXPECT_EQ(cards().size(), 2u);
}

TEST_F(Watcher, AFailedWindowBuildIsTriedAgainWithTheNextCard) {
  auto watcher = watch();
  t.desktop().fail_call(test_support::Call::CreateWindow);
  write_text(shots / "a.png", "a");
  polls(*watcher, 2);
  EXPECT_EQ(pending(), std::vector<std::string>{"1"});
  EXPECT_FALSE(t.desktop().window("quick"));

  t.desktop().clear_failures();
  write_text(shots / "b.png", "b");
  polls(*watcher, 2);
  EXPECT_TRUE(t.desktop().window("quick"));
  EXPECT_EQ(pending(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Watcher, AFolderLeftAloneIsNotListedAgainYetItsChangesAndGrowingFilesShow) {
  const int settle_polls = static_cast<int>(kFolderSettledAfter / kWatchInterval) + 2;
  auto watcher = watch();
  write_text(shots / "slow.png", "");  // still empty: never settles
  polls(*watcher, settle_polls);
  EXPECT_TRUE(cards().empty());

  // Writing into a file does not change its folder: the file is still looked at.
  write_text(shots / "slow.png", "now written");
  polls(*watcher, 2);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "slow.png"}}));

  // A new entry, made or moved in, changes the folder and is found.
  polls(*watcher, settle_polls);
  move_in(shots / "moved.png", "moved");
  polls(*watcher, 2);
  EXPECT_EQ(cards().size(), 2u);
  EXPECT_EQ(cards()["2"], shots / "moved.png");

  // The folder replaced by another one under the same path is listed afresh;
  // what the new one holds is new.
  polls(*watcher, settle_polls);
  fs::rename(shots, home / "old shots");
  write_text(shots / "fresh.png", "f");
  polls(*watcher, 2);
  EXPECT_EQ(cards()["3"], shots / "fresh.png");
}

TEST_F(Watcher, AFolderWhoseTimestampsNeverChangeIsListedInFullNowAndThen) {
  // As some network and FUSE file systems report it: the same metadata for good.
  auto watcher = watch();
  const auto frozen = platform::file_info(shots);
  ASSERT_TRUE(frozen);
  watcher->read_folder_info_with([&](const fs::path& path) {
    return path == shots ? frozen : platform::file_info(path);
  });
  polls(*watcher, static_cast<int>(kFolderSettledAfter / kWatchInterval) + 2);

  write_text(shots / "remote.png", "r");
  const auto written = now;
  while (cards().empty() && now - written < 2 * kFullListingPeriod) polls(*watcher, 1);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "remote.png"}}));
  EXPECT_GT(now - written, 3 * kWatchInterval) << "the cheap path alone does not see it";
  EXPECT_LE(now - written, kFullListingPeriod + 2 * kWatchInterval);
}

TEST_F(Watcher, ABurstIsAnnouncedAFewPerPollOldestFirstAndNothingIsLost) {
  auto watcher = watch();
  constexpr std::size_t kBurst = 2 * kMaxAnnouncementsPerPoll + 3;
  for (std::size_t i = 0; i < kBurst; ++i) write_text(shots / ("burst " + std::to_string(i) + ".png"), "b");
  polls(*watcher, 2);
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
  polls(*watcher, 3);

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
  auto watcher = watch();
  write_text(shots / "huge.png", "");
  fs::resize_file(shots / "huge.png", kMaxCaptureBytes + 1);  // sparse
  polls(*watcher, 3);
  EXPECT_TRUE(cards().empty());
  write_text(shots / "normal.png", "n");
  polls(*watcher, 2);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "normal.png"}}));
}

// --- with the system's folder notifications --------------------------------------------

TEST_F(Watcher, ANotifiedFileIsSightedAtOnceAndBecomesACard700msLater) {
  auto watcher = watch(/*notifications=*/true);
  polls(*watcher, 1);
  const auto poll_time = now;
  // Made in place and written in steps, as a tool that writes straight into
  // the folder does: sighted empty, then again when it is closed.
  hear(*watcher, std::chrono::milliseconds(100));
  {
    std::ofstream out(shots / "direct.png", std::ios::binary);
    hear(*watcher, std::chrono::milliseconds(10));
    out << "first half";
    out.flush();
    hear(*watcher, std::chrono::milliseconds(10));
    out << " and the rest";
  }
  hear(*watcher, std::chrono::milliseconds(20));
  const auto written = now;
  EXPECT_EQ(watcher->next_look(), written + kWatchInterval);
  polls(*watcher, 1);  // 700 ms after the last poll, 560 ms after the file was closed
  EXPECT_TRUE(cards().empty());
  hear(*watcher, std::chrono::duration_cast<std::chrono::milliseconds>(written + kWatchInterval - now));
  EXPECT_EQ(cards(), (Cards{{"1", shots / "direct.png"}}));
  EXPECT_LT(now - poll_time, 2 * kWatchInterval);
  EXPECT_EQ(watcher->next_look(), std::nullopt);
}

TEST_F(Watcher, AFolderMadeWithItsFirstScreenshotIsWatchedAtOnce) {
  // The Pictures folder in Spanish, and nothing of it there yet.
  write_text(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Im\xC3\xA1genes\"\n");
  const fs::path spanish = home / "Im\xC3\xA1genes/Capturas de pantalla";
  auto watcher = watch(/*notifications=*/true);
  EXPECT_EQ(watcher->folders(), std::vector<fs::path>{shots});

  move_in(spanish / "Captura desde 2026-12-14.png", "first ever");
  hear(*watcher);
  EXPECT_EQ(watcher->folders(), (std::vector<fs::path>{shots, spanish}));
  hear(*watcher, kWatchInterval);
  EXPECT_EQ(cards(), (Cards{{"1", spanish / "Captura desde 2026-12-14.png"}}));

  move_in(spanish / "second.png", "second");
  hear(*watcher);
  hear(*watcher, kWatchInterval);
  EXPECT_EQ(cards().size(), 2u);
  EXPECT_EQ(cards()["2"], spanish / "second.png");
}

TEST_F(Watcher, AWatchedFolderRemovedAndMadeAgainIsFollowed) {
  auto watcher = watch(/*notifications=*/true);
  write_text(shots / "old.png", "o");
  hear(*watcher);
  hear(*watcher, kWatchInterval);
  ASSERT_EQ(cards().size(), 1u);

  fs::remove_all(shots);
  hear(*watcher);
  move_in(shots / "old.png", "same name, seen");
  move_in(shots / "again.png", "again");
  hear(*watcher);
  hear(*watcher, kWatchInterval);
  EXPECT_EQ(cards(), (Cards{{"1", shots / "old.png"}, {"2", shots / "again.png"}}));
}

TEST_F(Watcher, TheThreadBodyTurnsAFileMadeWithItsFolderIntoACard) {
  fs::remove(shots);
  ScreenshotWatcher watcher(t.app());
  std::atomic<bool> running = true;
  std::thread thread([&] { watch_screenshots(watcher, [&] { return running.load(); }); });
  move_in(shots / "looped.png", "x");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (cards().empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  running = false;
  thread.join();
  EXPECT_EQ(cards(), (Cards{{"1", shots / "looped.png"}}));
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
