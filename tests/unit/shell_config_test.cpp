// The built-in configuration: identity, icon, embedded pages, shortcut texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/accelerator.h"
#include "shell/assets.h"
#include "shell/config.h"

namespace shell = tessellane_desktop::shell;
namespace builtin = tessellane_desktop::builtin;

// The context carries the fixed identity, a 32 × 32 default icon, and a pointer to the very table
// ui_assets() returns.
TEST(ShellConfig, IdentityAndIconComeFromTheBuiltInData) {
  auto context = shell::generate_context();
  ASSERT_TRUE(context) << context.error().message;
  const auto& c = context.value();
  EXPECT_EQ(c.identity.product_name, "Tessellane");
  EXPECT_EQ(c.identity.version, "0.1.0");
  EXPECT_EQ(c.identity.identifier, "dev.mirolde.tessellane");
  EXPECT_EQ(c.identity.package_name, "tessellane-desktop");
  ASSERT_TRUE(c.default_window_icon);
  EXPECT_EQ(c.default_window_icon->width, 32u);
  EXPECT_EQ(c.default_window_icon->height, 32u);
  EXPECT_EQ(c.assets, &builtin::ui_assets());
  EXPECT_TRUE(c.global_script_api);
}

TEST(ShellAssets, EveryEmbeddedPageDecompressesToItsFile) {
  const std::filesystem::path ui = std::filesystem::path(TESS_SOURCE_DIR) / "ui";
  std::size_t checked = 0;
  // Each key's leading "/" is dropped to find the source file: "/quick/quick.html" is read from
  // ui/quick/quick.html, in binary, and compared byte for byte.
  for (const auto& file : builtin::ui_assets().files) {
    auto content = shell::read_asset(builtin::ui_assets(), file.key);
    ASSERT_TRUE(content) << file.key << ": " << content.error().message;
    std::ifstream in(ui / std::string(file.key.substr(1)), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.value(), original) << file.key;
    ++checked;
  }
  // Fails if the table is empty, which would leave the loop checking nothing.
  EXPECT_GT(checked, 0u);
}

TEST(ShellAssets, MissingOrDamagedFilesAreErrors) {
  EXPECT_FALSE(shell::read_asset(builtin::ui_assets(), "/nope.html"));
  EXPECT_FALSE(shell::read_asset(builtin::ui_assets(), "index.html"));  // keys start with "/"

  const shell::EmbeddedFile* real = builtin::ui_assets().find("/quick/quick.html");
  // The real file must be compressed, so that its stream can be paired with wrong sizes below.
  ASSERT_TRUE(real && real->brotli);
  const std::vector<unsigned char> garbage = {0x1b, 0xff, 0x00, 0x13, 0x37};
  // Each entry gives key, type, data, expected size and a compressed flag. Five arbitrary bytes,
  // and a real stream declared one byte too long or too short, must all fail.
  const shell::EmbeddedFile files[] = {
      {"/garbage", "text/html", garbage, 10, true},
      {"/short", "text/html", real->data, real->size + 1, true},  // the stream ends early
      {"/long", "text/html", real->data, real->size - 1, true},   // the stream has more
  };
  const shell::EmbeddedTable table{files};
  for (const auto& f : files) EXPECT_FALSE(shell::read_asset(table, f.key)) << f.key;
}

// Parsing is case-insensitive and allows spaces around "+". Control and CmdOrCtrl mean ctrl, the
// single key comes last and is lowercased, F keys run from 1 to 24, and the text is kept as given.
TEST(ShellAccelerator, ParsesShortcutTexts) {
  const struct {
    const char* text;
    bool ok;
    const char* key;
    bool ctrl, alt, shift, super;
  } cases[] = {
      {"ctrl+alt+w", true, "w", true, true, false, false},
      {"Control + Alt + W", true, "w", true, true, false, false},
      {"CmdOrCtrl+Shift+F5", true, "f5", true, false, true, false},
      {"super+space", true, "space", false, false, false, true},
      {"alt+F24", true, "f24", false, true, false, false},
      {"w", true, "w", false, false, false, false},
      {"ctrl+alt+", false},
      {"", false},
      {"ctrl+alt", false},
      {"ctrl+w+alt", false},
      {"ctrl+ww", false},
      {"ctrl+f25", false},
      {"ctrl+f0", false},
      {"hyper+w", false},
  };
  for (const auto& c : cases) {
    auto acc = shell::parse_accelerator(c.text);
    // The ASSERT stops at a wrong result, so value() is read only from a parse that succeeded.
    ASSERT_EQ(acc.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(acc.value().key, c.key) << c.text;
    EXPECT_EQ(acc.value().ctrl, c.ctrl) << c.text;
    EXPECT_EQ(acc.value().alt, c.alt) << c.text;
    EXPECT_EQ(acc.value().shift, c.shift) << c.text;
    EXPECT_EQ(acc.value().super, c.super) << c.text;
    EXPECT_EQ(acc.value().text, c.text);
  }
}
