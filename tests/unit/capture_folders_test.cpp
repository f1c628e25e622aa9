// Screenshot folders, image listing and the newest file, on recorded
// registry-tool outputs and real folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "capture/images.h"
#include "capture/path_compare.h"
#include "capture/screenshot_folders.h"
#include "support/capture_desktop.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;
namespace fs = std::filesystem;

// What the registry tool prints for the Screenshots value, as recorded.
constexpr std::string_view kUsualOutput =
    "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\r\n"
    "    {B7BEDE81-DF94-4682-A7D8-57A52620B86F}    REG_EXPAND_SZ    %USERPROFILE%\\Pictures\\Screenshots\r\n\r\n";

TEST(RegistryValueText, TakesTheFirstTypedLine) {
  struct Case {
    std::string output;
    std::optional<std::string> value;
  };
  const std::string header = "\r\nHKEY_CURRENT_USER\\...\\User Shell Folders\r\n";
  const Case cases[] = {
      {std::string(kUsualOutput), "%USERPROFILE%\\Pictures\\Screenshots"},
      {header + "    {B7BEDE81}    REG_SZ    D:\\Shots\r\n", "D:\\Shots"},
      // Nothing on standard output: the value is not set.
      {"", std::nullopt},
      {header, std::nullopt},
      // The first typed line decides, even when a later line would do.
      {header + "    {B7BEDE81}    REG_DWORD    0x1\r\n    other    REG_SZ    D:\\Shots\r\n", std::nullopt},
      // The expandable marker wins over the plain one wherever it stands.
      {"x REG_SZ a REG_EXPAND_SZ b\n", "b"},
      // Unicode white space (tab, no-break space, ideographic space) is trimmed.
      {"v REG_SZ\t\xC2\xA0 D:\\My Shots \xE3\x80\x80\n", "D:\\My Shots"},
      // A last line without a line break still counts.
      {"v REG_SZ D:\\Shots", "D:\\Shots"},
      // A legacy code-page byte becomes U+FFFD, so such a folder is not found.
      {"v REG_SZ C:\\Im\xE1genes\r\n", "C:\\Im\xEF\xBF\xBDgenes"},
      {"v REG_SZ\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_value_text(c.output), c.value) << c.output;
}

TEST(ExpandPercentReferences, ExpandsFromTheStartAndStopsWhereItMust) {
  const std::map<std::string, std::string, std::less<>> env = {
      {"USERPROFILE", "C:\\Users\\ana"}, {"NESTED", "%USERPROFILE%\\OneDrive"}, {"FIFTY", "50%"},
      {"SELF", "%SELF%x"},               {"PING", "%PONG%"},                   {"PONG", "%PING%"},
      {"EMPTY", ""},
  };
  const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string text;
    std::optional<std::string> expanded;
  };
  const Case cases[] = {
      {"%USERPROFILE%\\Pictures\\Screenshots", "C:\\Users\\ana\\Pictures\\Screenshots"},
      {"%NOPE%\\Shots", "%NOPE%\\Shots"},
      {"C:\\100%\\Shots", "C:\\100%\\Shots"},
      {"%%\\Shots", "%%\\Shots"},
      {"%NESTED%\\Shots", "C:\\Users\\ana\\OneDrive\\Shots"},
      {"%EMPTY%%USERPROFILE%", "C:\\Users\\ana"},
      // The search starts again at the front: the "%" that FIFTY brings pairs
      // with the next one, naming "\\", which is unset.
      {"%FIFTY%\\%USERPROFILE%", "50%\\%USERPROFILE%"},
      // Values that keep expanding end in no candidate at all.
      {"%SELF%", std::nullopt},
      {"%PING%\\Shots", std::nullopt},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_percent_references(c.text, lookup), c.expanded) << c.text;
}

TEST(ScreenshotFolderCandidates, RegistryCandidateThenTheFixedOnesOnThePicturesFolder) {
  const EnvLookup no_env = [](std::string_view) { return std::nullopt; };
  const auto with_registry = screenshot_folder_candidates(platform::RegistryToolOutput{"v REG_SZ /shots\n"}, "/home/ana",
                                                          "/home/ana/Pictures", no_env);
  const std::vector<fs::path> expected = {
      "/shots",
      "/home/ana/Pictures/Screenshots",
      "/home/ana/Pictures/Capturas de pantalla",
      "/home/ana/OneDrive/Pictures/Screenshots",
      "/home/ana/OneDrive/Pictures/Capturas de pantalla",
      "/home/ana/OneDrive/Im\xC3\xA1genes/Screenshots",
      "/home/ana/OneDrive/Im\xC3\xA1genes/Capturas de pantalla",
  };
  EXPECT_EQ(with_registry, expected);

  // A Pictures folder in the user's language comes first; the plain one follows.
  const auto spanish = screenshot_folder_candidates(fs::path("/home/ana/Im\xC3\xA1genes/Screenshots"), "/home/ana",
                                                    "/home/ana/Im\xC3\xA1genes/", no_env);
  std::vector<fs::path> spanish_expected = {
      "/home/ana/Im\xC3\xA1genes/Screenshots",
      "/home/ana/Im\xC3\xA1genes/Screenshots",
      "/home/ana/Im\xC3\xA1genes/Capturas de pantalla",
  };
  spanish_expected.insert(spanish_expected.end(), expected.begin() + 1, expected.end());
  ASSERT_EQ(spanish.size(), spanish_expected.size());
  for (std::size_t i = 0; i < spanish.size(); ++i) EXPECT_TRUE(same_path(spanish[i], spanish_expected[i])) << spanish[i];

  // A tool that could not run, and no home: the fixed candidates, relative.
  const auto bare = screenshot_folder_candidates(std::monostate{}, fs::path(), "Pictures", no_env);
  ASSERT_EQ(bare.size(), 6u);
  EXPECT_EQ(bare.front(), fs::path("Pictures/Screenshots"));

  // A folder handed over as a path is taken as it is: a percent sign and a
  // byte that is not UTF-8 stay, nothing is expanded.
  const EnvLookup user_env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "USER") return "ana";
    return std::nullopt;
  };
  const fs::path odd = "/home/ana/%USER% Bilder\xE9/Screenshots";
  EXPECT_EQ(screenshot_folder_candidates(odd, "/home/ana", "/home/ana/Pictures", user_env).front(), odd);
}

TEST(ExistingDistinctFolders, KeepsExistingFoldersOnceInCandidateOrder) {
  TempFolder home;
  fs::create_directories(home / "Pictures/Screenshots");
  fs::create_directories(home / "OneDrive/Pictures");
  write_text(home / "Pictures/Capturas de pantalla", "a file, not a folder");
  // The same folder through a link is another path and stays.
  fs::create_directory_symlink(home / "Pictures/Screenshots", home / "OneDrive/Pictures/Screenshots");

  const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOMEDIR") return home.path().string();
    return std::nullopt;
  };
  // The registry names the first fixed candidate with a doubled and a trailing separator.
  const auto candidates = screenshot_folder_candidates(
      platform::RegistryToolOutput{"v REG_EXPAND_SZ %HOMEDIR%/Pictures//Screenshots/\n"}, home.path(),
      home / "Pictures", env);
  const auto folders = existing_distinct_folders(candidates);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], candidates[0]);  // in the registry candidate's place
  EXPECT_EQ(folders[1], home / "OneDrive/Pictures/Screenshots");
}

TEST(FindScreenshotFolders, UsesThePicturesFolderOfXdgUserDirs) {
  TempFolder home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
  fs::create_directories(home / "Pictures/Screenshots");
  EXPECT_EQ(find_screenshot_folders(), std::vector<fs::path>{home / "Pictures/Screenshots"});

  write_text(home / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  fs::create_directories(home / "Bilder/Screenshots");
  const std::vector<fs::path> expected = {home / "Bilder/Screenshots", home / "Pictures/Screenshots"};
  EXPECT_EQ(find_screenshot_folders(), expected);

  // The folder the user named, bytes and all, is the one watched.
  write_text(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/%USER%\xE9\"\n");
  fs::create_directories(home / "%USER%\xE9/Screenshots");
  ScopedEnv user_env("USER", "ana");
  EXPECT_EQ(find_screenshot_folders().front(), home / "%USER%\xE9/Screenshots");

  // A Spanish desktop: the Pictures folder is ~/Imágenes, whose screenshots
  // go to "Capturas de pantalla"; screenshots in ~/Pictures are still found.
  write_text(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Im\xC3\xA1genes\"\n");
  fs::create_directories(home / "Im\xC3\xA1genes/Capturas de pantalla");
  const std::vector<fs::path> spanish = {home / "Im\xC3\xA1genes/Capturas de pantalla", home / "Pictures/Screenshots"};
  EXPECT_EQ(find_screenshot_folders(), spanish);

  // A user-dirs.dirs that is a FIFO is not waited for.
  fs::remove(home / ".config/user-dirs.dirs");
  ASSERT_EQ(::mkfifo((home / ".config/user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(find_screenshot_folders(), std::vector<fs::path>{home / "Pictures/Screenshots"});
}

TEST(PicturesFolderFromUserDirs, ReadsTheLastWellFormedAssignment) {
  struct Case {
    std::string_view text;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ana/Bilder"},
      {"  XDG_PICTURES_DIR =\"/data/Fotos\"", "/data/Fotos"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/ana/My \"Pics\""},
      {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/b"},
      {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"relative\"\n", "/a"},
      {"XDG_PICTURES_DIR=\"$HOMEX/Pics\"", std::nullopt},
      {"XDG_PICTURES_DIR=\"/unclosed\n", std::nullopt},
      {"# XDG_PICTURES_DIR=\"/commented\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"/docs\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::pictures_folder_from_user_dirs(c.text, "/home/ana"), c.folder) << c.text;
}

TEST(IsImageFile, ComparesTheExtensionInSmallAsciiLetters) {
  const fs::path folder = "/shots";
  for (const char* name : {"Shot.PNG", "a.JPG", "b.Jpeg", "x.y.png", "..png"})
    EXPECT_EQ(is_image_file(folder, name), folder / name) << name;
  for (const char* name : {"c.gif", ".png", "d.png.tmp", "e", "f.", "..", "g.jpe", "h.\xFFpng", "i.p\xC3\xA9g"})
    EXPECT_EQ(is_image_file(folder, name), std::nullopt) << name;
}

TEST(ListImages, ListsImageEntriesWithoutEnteringFolders) {
  TempFolder folder;
  write_text(folder / "one.png", "1");
  write_text(folder / "two.JPEG", "2");
  write_text(folder / "notes.txt", "3");
  fs::create_directories(folder / "x.png");
  write_text(folder / "sub/inner.png", "4");

  auto images = list_images(folder.path());
  std::sort(images.begin(), images.end());
  const std::vector<fs::path> expected = {folder / "one.png", folder / "two.JPEG", folder / "x.png"};
  EXPECT_EQ(images, expected);
  EXPECT_TRUE(list_images(folder / "missing").empty());
  EXPECT_TRUE(list_images(folder / "notes.txt").empty());
}

// A folder that cannot be listed is passed over, and said once; one that is
// not there (any more) is the rules' usual case and is not said.
TEST(ListImages, AFolderThatCannotBeListedIsSaidOnce) {
  TempFolder folder;
  fs::create_symlink("loop", folder / "loop");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(list_images(folder / "loop").empty());
  EXPECT_TRUE(list_image_names(folder / "loop").empty());
  EXPECT_TRUE(list_images(folder / "missing").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "a screenshot folder is passed over: opendir " + (folder / "loop").string() +
                ": Too many levels of symbolic links\n");
}

TEST(PickNewestFile, LatestTimeWinsTiesGoToTheLaterAndUnreadableLoses) {
  TempFolder folder;
  const auto old_file = folder / "old.png", new_file = folder / "new.png", twin = folder / "twin.png";
  const auto missing = folder / "missing.png";
  for (const auto& p : {old_file, new_file, twin}) write_text(p, "x");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(old_file, now - std::chrono::hours(2));
  fs::last_write_time(new_file, now);
  fs::last_write_time(twin, now);

  EXPECT_EQ(pick_newest_file({}), std::nullopt);
  EXPECT_EQ(pick_newest_file({new_file, old_file}), new_file);
  EXPECT_EQ(pick_newest_file({new_file, twin}), twin);
  EXPECT_EQ(pick_newest_file({twin, new_file}), new_file);
  EXPECT_EQ(pick_newest_file({missing, old_file}), old_file);
  EXPECT_EQ(pick_newest_file({old_file, missing}), old_file);
  EXPECT_EQ(pick_newest_file({missing, folder / "gone.png"}), folder / "gone.png");
}

}  // namespace
}  // namespace tessellane_desktop::capture
