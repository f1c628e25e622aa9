// The backend-mode rule, the native-install check and the WSL registry walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <cstring>

#include "backend/mode.h"
#include "common/text.h"

namespace fs = std::filesystem;
using namespace tessellane_desktop;
using backend::wsl_mode_from_file;

namespace {

struct RuleCase {
  const char* label;
  std::optional<std::string> file;
  bool native_found;
  bool expect_wsl;
};

// Each row gives the file text, with nullopt for a missing file, and whether a native install was
// found. Trimmed text equal to "wsl" always chooses WSL. Any other text, including empty,
// unreadable or missing, chooses WSL only when no install was found: "windows" gives false with an
// install and true without one.
TEST(BackendModeRule, FileTextAndInstallDecideTheMode) {
  // The byte-order mark is built once and put before "wsl" in two rows, so one input is checked
  // both with and without an install.
  const std::string bom = "\xEF\xBB\xBF";
  const RuleCase cases[] = {
      {"exact wsl", "wsl", true, true},
      {"wsl wins without install", "wsl", false, true},
      {"ASCII white space trimmed", " \t\r\nwsl\r\n\v\f", true, true},
      {"Unicode white space trimmed (NBSP, NEL, ideographic, line sep)", "\xC2\xA0\xC2\x85wsl\xE3\x80\x80\xE2\x80\xA8", true,
       true},
      {"byte-order mark is not white space", bom + "wsl", true, false},
      {"byte-order mark, no install", bom + "wsl", false, true},
      {"zero-width space is not white space", "wsl\xE2\x80\x8B", true, false},
      {"Mongolian vowel separator is not white space", "\xE1\xA0\x8Ewsl", true, false},
      {"letter case matters", "WSL", true, false},
      {"inner space", "w sl", true, false},
      {"trailing NUL is not white space", std::string("wsl\0", 4), true, false},
      {"invalid UTF-8 reads as empty", "wsl\xFF", true, false},
      {"invalid UTF-8, no install", "wsl\xFF", false, true},
      {"windows with install", "windows", true, false},
      {"windows without install", "windows", false, true},
      {"empty with install", "", true, false},
      {"missing file with install", std::nullopt, true, false},
      {"missing file without install", std::nullopt, false, true},
  };
  // Every row runs even after a miss, and the label is streamed into the failure so the row names
  // itself.
  for (const auto& c : cases) {
    EXPECT_EQ(wsl_mode_from_file(c.file, c.native_found), c.expect_wsl) << c.label;
  }
}

// Each pair is raw bytes and whether common::is_valid_utf8 must accept them. The rejected rows
// cover overlong forms, an encoded surrogate, a value past the Unicode range, a cut-short sequence
// and a stray continuation byte.
TEST(BackendModeRule, Utf8ValidityFollowsTheStandard) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},
      {"\xC3\xB3n \xF0\x9F\x98\x80", true},   // two- and four-byte forms
      {"\xC0\x80", false},                   // overlong NUL
      {"\xE0\x80\xAF", false},               // overlong slash
      {"\xED\xA0\x80", false},               // encoded surrogate
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xE2\x82", false},                   // cut short
      {"\x80", false},                       // lone continuation byte
  };
  // On failure the offending bytes are printed next to the expectation.
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(common::is_valid_utf8(bytes), valid) << bytes;
}

// Trimming removes only complete white-space code points from each end, so a malformed or
// cut-short sequence at an edge stops it and stays in the result.
TEST(BackendModeRule, TrimStopsAtMalformedUtf8WithoutReadingPastTheEnd) {
  // Each input is copied into a buffer of its exact size, so a read past the
  // end shows under AddressSanitizer.
  const std::pair<std::string, std::string> cases[] = {
      {" \xE2", "\xE2"},                     // lead byte cut short at the end
      {"\xF0\x9F ", "\xF0\x9F"},             // four-byte lead with one continuation
      {"\xE3\x80\x80wsl\xE3\x80", "wsl\xE3\x80"},  // ideographic space, then a cut one
      {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},  // continuation bytes only
      {"\xC2\x85wsl\xC2\xA0", "wsl"},        // NEL and no-break space are white space
  };
  for (const auto& [input, expected] : cases) {
    // The buffer has the input's exact size and no terminating NUL, so the trim must rely on the
    // length carried by the string_view.
    const auto buffer = std::make_unique<char[]>(input.size());
    std::memcpy(buffer.get(), input.data(), input.size());
    EXPECT_EQ(common::trim_white_space(std::string_view(buffer.get(), input.size())), expected);
  }
}

// The WSL mode flag is process-wide and keeps the first value stored in it. A later store of the
// opposite value leaves it unchanged.
TEST(BackendModeFlag, FirstStoreWins) {
  // This store may itself come after an earlier one in the same process, so the check compares
  // with the value read back rather than with false.
  backend::set_wsl_mode(false);
  const bool first = backend::wsl_mode();
  backend::set_wsl_mode(!first);
  EXPECT_EQ(backend::wsl_mode(), first);
}

// Gives each test a fresh empty folder under the system temp directory, named by the run's random
// seed and the test's name.
class BackendTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tess-backend-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything left by an earlier run that had the same seed and test name.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates an empty file at a path relative to the root, making missing parent folders first. The
  // temporary stream is closed at the end of the statement.
  void touch(const fs::path& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "";
  }
  fs::path root_;
};

using BackendNativeInstall = BackendTempFolder;

// The check returns the folder only once both the runtime entry and the backend script exist.
// Either one alone gives an empty result.
TEST_F(BackendNativeInstall, NeedsTheRuntimeAndTheBackendScript) {
  EXPECT_FALSE(backend::find_native_backend_in(root_));
  touch("runtime/node");
  EXPECT_FALSE(backend::find_native_backend_in(root_)) << "backend/server.mjs is missing";
  touch("backend/server.mjs");
  EXPECT_EQ(backend::find_native_backend_in(root_), root_);
  // A folder named like the runtime counts as well; the app folder is not looked at.
  fs::remove(root_ / "runtime/node");
  fs::create_directories(root_ / "runtime/node");
  EXPECT_EQ(backend::find_native_backend_in(root_), root_);
  // The check passed although no app folder was ever made.
  EXPECT_FALSE(fs::exists(root_ / "app"));
}

// ---------------------------------------------------------------- registry --

struct FakeSubkey {
  // The name enumeration returns and open_subkey matches against.
  std::u16string name;
  // Makes subkey_at fail at this index, which the walk must skip before going on to later indexes.
  bool enumeration_fails = false;
  // Makes open_subkey fail even though the name enumerates.
  bool open_fails = false;
  // What the opened key returns for DistributionName. nullopt makes that query fail.
  std::optional<platform::RegistryValue> distribution_name;
};

// An in-memory key with two roles. Built from a subkey list it stands for the Lxss key; built from
// an optional value it stands for one distribution's key.
class FakeKey final : public platform::RegistryKey {
 public:
  explicit FakeKey(std::vector<FakeSubkey> subkeys) : subkeys_(std::move(subkeys)) {}
  explicit FakeKey(std::optional<platform::RegistryValue> value) : value_(std::move(value)) {}
  platform::Result<std::optional<std::u16string>> subkey_at(std::uint32_t index) const override {
    // An index past the end returns success with no name, which ends enumeration. A failure
    // instead makes the walk skip that index.
    if (index >= subkeys_.size()) return std::optional<std::u16string>();
    if (subkeys_[index].enumeration_fails) return platform::fail("enumeration failed");
    return std::optional(subkeys_[index].name);
  }
  platform::Result<std::unique_ptr<platform::RegistryKey>> open_subkey(std::u16string_view name) const override {
    for (const auto& s : subkeys_) {
      // The opened key is built from the value alone, so it has no subkeys. The first subkey with
      // a matching name and no open failure is used.
      if (s.name == name && !s.open_fails) return std::unique_ptr<platform::RegistryKey>(std::make_unique<FakeKey>(s.distribution_name));
    }
    return platform::fail("no such key");
  }
  platform::Result<platform::RegistryValue> query_value(std::u16string_view name) const override {
    // Only DistributionName exists. Any other name, or a key built without a value, fails.
    if (name != u"DistributionName" || !value_) return platform::fail("no such value");
    return *value_;
  }

 private:
  std::vector<FakeSubkey> subkeys_;
  std::optional<platform::RegistryValue> value_;
};

// A reader that knows a single current-user path. A nullopt list makes even that path fail, which
// stands for a machine with no distributions registered.
class FakeRegistry final : public platform::RegistryReader {
 public:
  explicit FakeRegistry(std::optional<std::vector<FakeSubkey>> lxss) : lxss_(std::move(lxss)) {}
  platform::Result<std::unique_ptr<platform::RegistryKey>> open_current_user_key(std::u16string_view path) const override {
    if (!lxss_ || path != u"Software\\Microsoft\\Windows\\CurrentVersion\\Lxss") return platform::fail("no such key");
    // Each open copies the subkey list into a new key, so repeated opens share no state.
    return std::unique_ptr<platform::RegistryKey>(std::make_unique<FakeKey>(*lxss_));
  }

 private:
  std::optional<std::vector<FakeSubkey>> lxss_;
};

// Stores the text as the registry stores strings: two bytes per UTF-16 unit, low byte first, so
// u'A' (0x0041) becomes 0x41, 0x00. odd_byte appends one extra byte, making the length odd.
platform::RegistryValue utf16_value(std::u16string text, platform::RegistryValueType type = platform::RegistryValueType::String,
                                    bool odd_byte = false) {
  platform::RegistryValue value{type, {}};
  for (char16_t u : text) {
    value.data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (odd_byte) value.data.push_back(0x41);
  return value;
}

// A subkey that enumerates and opens normally and holds the given value.
FakeSubkey distro(std::u16string key, platform::RegistryValue value) { return {std::move(key), false, false, std::move(value)}; }

// The rows expect these rules. Trailing NULs are stripped but an inner NUL stays. ASCII case is
// ignored. Plain, expandable and single-string multi-string values count; other types do not. An
// odd trailing byte is dropped. A failing subkey is skipped, and later subkeys are still tried.
TEST(BackendWslRegistryWalk, FindsUbuntuByItsDistributionName) {
  using T = platform::RegistryValueType;
  struct Case {
    const char* label;
    std::optional<std::vector<FakeSubkey>> lxss;
    bool expect;
  };
  // A lone high surrogate. Added to a value or a key name, it keeps that entry from matching.
  const std::u16string lone_high(1, char16_t{0xD800});
  const Case cases[] = {
      {"no Lxss key", std::nullopt, false},
      {"no distributions", std::vector<FakeSubkey>{}, false},
      {"REG_SZ with its NUL", std::vector{distro(u"{a}", utf16_value(std::u16string(u"Ubuntu") + u'\0'))}, true},
      {"several trailing NULs", std::vector{distro(u"{a}", utf16_value(std::u16string(u"Ubuntu\0\0\0", 9)))}, true},
      {"ASCII case ignored", std::vector{distro(u"{a}", utf16_value(u"uBUNTU"))}, true},
      {"a versioned name is another distribution", std::vector{distro(u"{a}", utf16_value(u"Ubuntu-22.04"))}, false},
      {"REG_EXPAND_SZ", std::vector{distro(u"{a}", utf16_value(u"Ubuntu", T::ExpandString))}, true},
      {"REG_MULTI_SZ with one string", std::vector{distro(u"{a}", utf16_value(std::u16string(u"Ubuntu\0\0", 8), T::MultiString))},
       true},
      {"REG_MULTI_SZ with two strings", std::vector{distro(u"{a}", utf16_value(std::u16string(u"Ubuntu\0Debian\0\0", 15), T::MultiString))},
       false},
      {"inner NUL of REG_SZ stays", std::vector{distro(u"{a}", utf16_value(std::u16string(u"Ubuntu\0x", 8)))}, false},
      {"other value type", std::vector{distro(u"{a}", utf16_value(u"Ubuntu", T::Other))}, false},
      {"odd last byte ignored", std::vector{distro(u"{a}", utf16_value(u"Ubuntu", T::String, true))}, true},
      {"lone surrogate in the value", std::vector{distro(u"{a}", utf16_value(u"Ubuntu" + lone_high))}, false},
      {"later distribution found", std::vector{distro(u"{a}", utf16_value(u"Debian")), distro(u"{b}", utf16_value(u"Ubuntu"))}, true},
      {"failed enumeration index skipped",
       std::vector{FakeSubkey{u"{x}", true, false, utf16_value(u"Ubuntu")}, distro(u"{b}", utf16_value(u"Ubuntu"))}, true},
      {"unopenable subkey skipped", std::vector{FakeSubkey{u"{x}", false, true, utf16_value(u"Ubuntu")}}, false},
      {"missing value skipped", std::vector{FakeSubkey{u"{x}", false, false, std::nullopt}, distro(u"{b}", utf16_value(u"Ubuntu"))},
       true},
      {"subkey name with a lone surrogate skipped", std::vector{distro(u"{a" + lone_high + u"}", utf16_value(u"Ubuntu"))}, false},
  };
  // Each row gets a fresh registry, and its label names it on failure.
  for (const auto& c : cases) EXPECT_EQ(backend::registry_has_ubuntu(FakeRegistry(c.lxss)), c.expect) << c.label;
}

// A valid surrogate pair becomes one four-byte sequence. Each unpaired surrogate, here a low one
// followed by a high one, becomes its own replacement character.
TEST(BackendWslRegistryWalk, LoneSurrogatesDecodeToReplacementCharacters) {
  EXPECT_EQ(common::utf16_to_utf8_lossy(u"a\xD83D\xDE00"), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(common::utf16_to_utf8_lossy(std::u16string{u'a', char16_t{0xDE00}, char16_t{0xD83D}}), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// On this system WSL scripts run on the host: availability follows bash and setsid.
class BackendWslHostPath : public BackendTempFolder {
 protected:
  // PATH is saved before the test replaces it, so TearDown can put it back.
  void SetUp() override {
    BackendTempFolder::SetUp();
    const char* path = std::getenv("PATH");
    saved_ = path ? std::optional<std::string>(path) : std::nullopt;
  }
  void TearDown() override {
    // Only a saved value is restored: if PATH was unset at the start, the test's value stays.
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    BackendTempFolder::TearDown();
  }
  std::optional<std::string> saved_;
};

TEST_F(BackendWslHostPath, NeedsBashAndSetsid) {
  // Each link in the fixture folder points at the host's tool of that name. With only this folder
  // on PATH, the links decide which tools the check can find.
  auto link = [&](const char* name) { fs::create_symlink(fs::path("/usr/bin") / name, root_ / name); };
  ::setenv("PATH", root_.c_str(), 1);
  // With the folder still empty, neither tool is found.
  EXPECT_FALSE(backend::has_wsl_ubuntu());
  link("bash");
  EXPECT_FALSE(backend::has_wsl_ubuntu()) << "setsid missing";
  link("setsid");
  EXPECT_TRUE(backend::has_wsl_ubuntu());
}

}  // namespace
