// The editCaptures setting in settings.json.
#include <gtest/gtest.h>

#include "capture/settings.h"
#include "support/capture_desktop.h"
#include "support/test_app.h"

namespace tessellane_desktop::capture {
namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

// The default is on; only a well-formed top-level object whose editCaptures member is the boolean
// false turns it off.
TEST(EditCapturesFromSettings, OnlyABooleanMemberTurnsItOff) {
  struct Case {
    std::optional<std::string> bytes;
    bool expected;
  };
  // Surrounding whitespace is accepted, but a byte-order mark, invalid UTF-8, trailing text or a
  // truncated object makes the whole file count as unreadable and keeps the default.
  const Case cases[] = {
      {std::nullopt, true},  // missing or unreadable file
      {R"({"editCaptures":false})", false},
      {R"({"editCaptures":true})", true},
      {" \n{ \"other\": 1, \"editCaptures\" : false }\r\n", false},
      {"\xEF\xBB\xBF{\"editCaptures\":false}", true},  // byte-order mark
      {"{\"editCaptures\":false,\"x\":\"\xFF\"}", true},  // not UTF-8
      {R"({"editCaptures":false} x)", true},
      {R"({"editCaptures":false}{})", true},
      {R"({"editCaptures":false)", true},
      {"", true},
      {"[]", true},
      {"false", true},
      {"null", true},
      {R"({})", true},
      {R"({"editCaptures":"false"})", true},
      {R"({"editCaptures":0})", true},
      {R"({"editCaptures":null})", true},
      {R"({"editCaptures":{"value":false}})", true},
      {R"({"EditCaptures":false})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_captures_from_settings(c.bytes), c.expected) << c.bytes.value_or("<none>");
}

TEST(SettingsText, IsTheCompactObjectTheReaderUnderstands) {
  EXPECT_EQ(settings_text(true), R"({"editCaptures":true})");
  // 22 is the length of {"editCaptures":false} with no spaces.
  EXPECT_EQ(settings_text(false).size(), 22u);
  EXPECT_FALSE(edit_captures_from_settings(settings_text(false)));
}

// With XDG_CONFIG_HOME pointed at a fresh folder, the settings file lies one folder below it.
TEST(ReadEditCaptures, ReadsTheFileInTheConfigurationFolderAfreshEachTime) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  test_support::TestApp t;
  const auto path = locate_settings_file(t.app());
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path().parent_path(), config.path());
  EXPECT_EQ(path->filename(), "settings.json");

  // With no file yet, the default of true holds.
  EXPECT_TRUE(read_edit_captures(t.app()));
  // Rewriting the file between reads shows that each read goes to the file and no value is kept in
  // memory.
  write_text(*path, settings_text(false));
  EXPECT_FALSE(read_edit_captures(t.app()));
  write_text(*path, settings_text(true));
  EXPECT_TRUE(read_edit_captures(t.app()));
}

TEST(LocateSettingsFile, NothingWithoutAConfigurationFolder) {
  // With both variables unset there is no configuration folder, so no path is found and reading
  // falls back to true.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  test_support::TestApp t;
  EXPECT_EQ(locate_settings_file(t.app()), std::nullopt);
  EXPECT_TRUE(read_edit_captures(t.app()));
}

}  // namespace
}  // namespace tessellane_desktop::capture
