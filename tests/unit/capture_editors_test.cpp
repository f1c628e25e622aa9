// Editor windows and their commands, and the tray's capture entries, on the
// headless desktop and real files.
#include <gtest/gtest.h>

#include "capture/editors.h"
#include "capture/quick_cards.h"
#include "capture/settings.h"
#include "capture/tray_entries.h"
#include "support/capture_desktop.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::read_text;
using test_support::ScopedEnv;
using test_support::write_text;
using shell::Json;
namespace fs = std::filesystem;

// The size is taken in logical units, the monitor's pixels divided by its scale, times 0.86, with
// a floor of 980 by 420. For 1280 x 720 at 1.5 that gives about 733.9 by 412.8, so both floors
// apply.
TEST(EditorInnerSize, EightySixPercentOfTheMonitorWithLowerBounds) {
  struct Case {
    std::uint32_t width, height;
    double scale;
    double expected_width, expected_height;
  };
  // Worked rows: 1920 × 0.86 = 1651.2 and 1080 × 0.86 = 928.8; 1440 / 1.5 = 960, and 960 × 0.86 =
  // 825.6.
  const Case cases[] = {
      {1920, 1080, 1.0, 1651.2, 928.8},
      {2560, 1440, 1.5, 2560 / 1.5 * 0.86, 825.6},
      {1280, 720, 1.5, 980, 420},
  };
  for (const auto& c : cases) {
    shell::Monitor monitor;
    monitor.rect = {{0, 0}, {c.width, c.height}};
    monitor.work_area = {{0, 0}, {c.width, c.height / 2}};  // the whole monitor counts, not the work area
    monitor.scale_factor = c.scale;
    const auto size = editor_inner_size(monitor);
    EXPECT_NEAR(size.width, c.expected_width, 1e-9) << c.width;
    EXPECT_NEAR(size.height, c.expected_height, 1e-9) << c.height;
  }
  // When no monitor can be had, a fixed 1280 by 800 is used.
  const auto fallback = editor_inner_size(shell::fail("no monitor"));
  EXPECT_EQ(fallback.width, 1280);
  EXPECT_EQ(fallback.height, 800);
}

// The fixture counts the entries in the Editors state, which is apart from the windows the
// headless desktop holds.
class EditorWindows : public test_support::CaptureDesktop {
 protected:
  std::size_t entries() { return t.app().state<Editors>().size(); }
};

TEST_F(EditorWindows, OpenBuildsAnEditorOnceAndFocusesItAfterwards) {
  const fs::path shot = home / "shots/a.png";
  open_editor(t.app(), shot);
  const auto created = t.desktop().created_windows();
  ASSERT_EQ(created.size(), 1u);
  const auto& editor = created[0];
  // Labels are numbered from 1, one number for each editor that is built.
  EXPECT_EQ(editor.label, "capture-1");
  EXPECT_EQ(editor.url, shell::local_page_url("editor/editor.html"));
  EXPECT_EQ(editor.title, "Captura \xC2\xB7 Tessellane");
  ASSERT_TRUE(editor.inner_size && editor.min_inner_size);
  EXPECT_NEAR(editor.inner_size->width, 1651.2, 1e-9);  // the headless 1920 x 1080 monitor
  EXPECT_EQ(editor.min_inner_size->width, 588);
  EXPECT_EQ(editor.min_inner_size->height, 420);
  // The window has no system frame but keeps a shadow.
  EXPECT_FALSE(editor.decorations);
  EXPECT_TRUE(editor.shadow && editor.focused && editor.center && editor.visible && editor.resizable);
  EXPECT_FALSE(editor.transparent || editor.always_on_top || editor.skip_taskbar);
  EXPECT_EQ(editor.init_scripts.size(), 1u);
  EXPECT_TRUE(editor.on_navigation);
  EXPECT_FALSE(editor.on_new_window);

  // The same file under another spelling: focus only, even when minimised.
  t.desktop().update_window("capture-1", [](auto& w) {
    w.minimized = true;
    w.focused = false;
  });
  t.desktop().clear_log();
  // The doubled separator names the same file, so the only call in the log is set_focus, even
  // though the window is minimised.
  open_editor(t.app(), home / "shots//a.png");
  EXPECT_EQ(t.desktop().log(), std::vector<std::string>{"capture-1:set_focus"});

  // A window closed by the system leaves its entry; the file gets a new editor.
  ASSERT_TRUE(t.runtime().window_op("capture-1", shell::WindowOp::Destroy));
  // The destroyed window's entry is still counted, so the file gets a second editor with the next
  // number.
  open_editor(t.app(), shot);
  EXPECT_TRUE(t.desktop().window("capture-2"));
  EXPECT_EQ(entries(), 2u);
}

// The failed build takes its entry back, but the number it used is not reused, so the next editor
// is capture-2.
TEST_F(EditorWindows, AFailedBuildTakesItsEntryBackButKeepsItsNumber) {
  t.desktop().fail_call(test_support::Call::CreateWindow);
  open_editor(t.app(), home / "a.png");
  EXPECT_EQ(entries(), 0u);
  t.desktop().clear_failures();
  // With the monitor lookup failing, the build still goes ahead at the 1280 by 800 fallback.
  t.desktop().fail_call(test_support::Call::Monitor);
  open_editor(t.app(), home / "a.png");
  const auto editor = t.desktop().window("capture-2");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->config.inner_size->width, 1280);
  EXPECT_EQ(editor->config.inner_size->height, 800);
}

// The file's bytes "png?" come back as a Base64 data URL. Its type follows the extension, whatever
// the letter case.
TEST_F(EditorWindows, ImageCopySaveAndCloseAnswerTheCallingEditor) {
  const fs::path shot = home / "shot.PNG";
  write_text(shot, "png?");
  open_editor(t.app(), shot);
  EXPECT_EQ(call("capture-1", "capture_image"), R"("data:image/png;base64,cG5nPw==")");
  t.add_window("capture-9", "editor/editor.html");
  // A window that open_editor did not build has no file, so its answer is an empty string, as it
  // is after the file is removed.
  EXPECT_EQ(call("capture-9", "capture_image"), R"("")");
  fs::remove(shot);
  EXPECT_EQ(call("capture-1", "capture_image"), R"("")");

  // Copy: only image data reaches the clipboard.
  const std::string png = "data:image/png;base64," + std::string(test_support::kPngBase64);
  const std::string bmp = "data:image/bmp;base64," + std::string(test_support::kBmpBase64);
  EXPECT_EQ(call("capture-1", "capture_copy", {{"dataUrl", png}}), R"({"ok":true})");
  EXPECT_EQ(call("capture-1", "capture_copy", {{"dataUrl", bmp}}), R"({"ok":true})");
  // Part of the image in whole Base64: cut short, not malformed.
  const std::string cut = "data:image/png;base64," + std::string(test_support::kPngBase64.substr(0, 80));
  // Refused here: a type that is not an image, Base64 with a line break, text that is not a data
  // URL, and a whole Base64 prefix of a PNG that decodes but is cut short.
  for (const std::string& bad :
       {std::string("data:text/plain;base64,aGVsbG8="), std::string("data:image/png;base64,iVBO\nRw=="), std::string("nothing"), cut})
    EXPECT_EQ(call("capture-1", "capture_copy", {{"dataUrl", bad}}), R"({"ok":false})") << bad;
  // Of all the calls above, only the two good images reached the clipboard.
  EXPECT_EQ(t.desktop().clipboard_images().size(), 2u);

  // Save: bad data shows no dialog; an empty payload saves an empty file.
  EXPECT_EQ(call("capture-1", "capture_save", {{"dataUrl", "data:image/png;base64,@@@@"}}), R"({"ok":false})");
  EXPECT_TRUE(t.desktop().save_dialogs().empty());
  // No answer is queued on the desktop, so the dialog counts as cancelled and the result is not
  // ok.
  EXPECT_EQ(call("capture-1", "capture_save", {{"dataUrl", png}}), R"({"ok":false})");  // cancelled
  const fs::path target = home / "saved.png";
  write_text(target, "old content");
  t.desktop().answer_save_dialog(target);
  // An empty payload still saves: the old content of the file is replaced by an empty file.
  EXPECT_EQ(Json::parse(call("capture-1", "capture_save", {{"dataUrl", "data:image/png;base64,"}})),
            (Json{{"ok", true}, {"path", target.string()}}));
  EXPECT_EQ(read_text(target), "");
  // Two dialogs were shown, the cancelled one and the answered one. Each is owned by the calling
  // editor.
  ASSERT_EQ(t.desktop().save_dialogs().size(), 2u);
  EXPECT_EQ(t.desktop().save_dialogs()[1].owner_label, "capture-1");

  // Without a dataUrl argument the call itself fails instead of answering ok false.
  auto missing = t.invoke("capture-1", "capture_copy", Json::object());
  ASSERT_TRUE(missing.wait());
  EXPECT_FALSE(missing.ok());

  // Close: the entry goes and the window is destroyed without a close request.
  EXPECT_EQ(call("capture-1", "capture_close"), "null");
  EXPECT_FALSE(t.desktop().window("capture-1"));
  EXPECT_EQ(entries(), 0u);
  // The window capture-9 has no entry, yet closing it still destroys the window.
  EXPECT_EQ(call("capture-9", "capture_close"), "null");
  EXPECT_FALSE(t.desktop().window("capture-9"));
}

TEST_F(EditorWindows, TrayEditEachWritesTheCompactSettingsFile) {
  shell::TrayConfig tray;
  tray.id = "main";
  tray.menu = {{shell::MenuEntry::Kind::Check, "edit-each", "Mostrar cada captura", true, true}};
  ASSERT_TRUE(t.app().build_tray(tray, [](const shell::AppHandle& app, std::string_view id) {
    if (id == "edit-each") tray_edit_each(app);
  }, [](const shell::AppHandle&, const shell::TrayIconEvent&) {}));
  const auto path = locate_settings_file(t.app());
  ASSERT_TRUE(path);
  // An extra key is in the file before the toggle, to show what the rewrite keeps.
  write_text(*path, R"({"editCaptures":true,"other":1})");

  t.desktop().fire_menu_event("edit-each");
  // The rewrite keeps only editCaptures, written compactly, and the other key is dropped.
  EXPECT_EQ(read_text(*path), R"({"editCaptures":false})");
  EXPECT_FALSE(read_edit_captures(t.app()));
  t.desktop().fire_menu_event("edit-each");
  EXPECT_EQ(read_text(*path), R"({"editCaptures":true})");
}

TEST_F(EditorWindows, TrayEditEachCountsAnUnreadableMarkAsSetAndNeedsAConfigurationFolder) {
  // With no tray to read the check mark from, the call writes true and makes the folders and the
  // file.
  tray_edit_each(t.app());  // no tray: the mark cannot be read
  const fs::path settings = home / ".config/dev.mirolde.tessellane/settings.json";
  EXPECT_EQ(read_text(settings), R"({"editCaptures":true})");
  // The program's own folders and file are the user's alone.
  EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(settings.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(home / ".config").permissions() & fs::perms::all, fs::perms::owner_all);

  // A file the user keeps elsewhere and links in (here through a chain of
  // relative links) is read and written through and keeps its permissions;
  // a dangling link makes the file it names.
  const fs::path dotfile = home / "dotfiles/settings.json";
  write_text(dotfile, R"({"editCaptures":false})");
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dotfile, shared);
  // Here settings.json links to dotfiles/link.json, which links on to dotfiles/settings.json, both
  // by relative paths.
  fs::create_symlink("settings.json", home / "dotfiles/link.json");
  fs::remove(settings);
  fs::create_symlink("../../dotfiles/link.json", settings);
  EXPECT_FALSE(read_edit_captures(t.app()));
  tray_edit_each(t.app());
  EXPECT_TRUE(fs::is_symlink(settings) && fs::is_symlink(home / "dotfiles/link.json"));
  EXPECT_EQ(read_text(dotfile), R"({"editCaptures":true})");
  // Writing through the links leaves both links in place and keeps the target's 0644 permissions.
  EXPECT_EQ(fs::status(dotfile).permissions() & fs::perms::all, shared);
  EXPECT_TRUE(read_edit_captures(t.app()));
  // With the target gone, link.json dangles, and the next write creates the file it names.
  fs::remove(dotfile);
  write_text(home / "dotfiles/other.json", R"({"editCaptures":false})");
  tray_edit_each(t.app());
  EXPECT_EQ(read_text(dotfile), R"({"editCaptures":true})");
  EXPECT_TRUE(fs::is_symlink(settings));

  // When HOME is unset there is no configuration folder, and the call returns without writing
  // anything.
  ScopedEnv no_home("HOME", nullptr);
  tray_edit_each(t.app());  // nothing to write into, nothing fails
}

TEST_F(EditorWindows, TrayEditLatestOpensTheNewestScreenshot) {
  // With no screenshot folders there is nothing to open.
  tray_edit_latest(t.app());
  EXPECT_TRUE(t.desktop().created_windows().empty());

  const fs::path first = home / "Pictures/Screenshots", second = home / "Pictures/Capturas de pantalla";
  write_text(first / "old.png", "1");
  write_text(first / "tie.png", "2");
  write_text(second / "tie.jpg", "3");
  write_text(second / "notes.txt", "4");
  const auto now = fs::file_time_type::clock::now();
  // The two tie files share the same time, and notes.txt is newer but is not an image. The tie
  // goes to the file in the later folder, so tie.jpg is opened.
  fs::last_write_time(first / "old.png", now - std::chrono::hours(1));
  fs::last_write_time(first / "tie.png", now);
  fs::last_write_time(second / "tie.jpg", now);
  fs::last_write_time(second / "notes.txt", now + std::chrono::hours(1));

  tray_edit_latest(t.app());
  ASSERT_EQ(entries(), 1u);
  EXPECT_EQ(t.app().state<Editors>().path_of("capture-1"), second / "tie.jpg");
  // The newest file is unchanged, so its editor is focused and no second window is built.
  tray_edit_latest(t.app());  // the same file again: focus, no new editor
  EXPECT_EQ(t.desktop().created_windows().size(), 1u);
}

}  // namespace
}  // namespace tessellane_desktop::capture
