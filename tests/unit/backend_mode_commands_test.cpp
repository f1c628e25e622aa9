// The web app's commands that read and switch the backend mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/mode.h"
#include "backend/mode_commands.h"
#include "support/test_app.h"

namespace fs = std::filesystem;
using namespace tessellane_desktop;

namespace {

struct Answer {
  bool answered = false, ok = false;
  std::string text;
};

// The responder captures `answer` by reference, so the Answer must outlive the call; a command
// that never answers leaves answered false, which the restart checks rely on.
shell::Invoke make_invoke(std::string command, shell::Json args, Answer& answer) {
  shell::Invoke invoke;
  invoke.command = std::move(command);
  invoke.payload = std::move(args);
  invoke.window_label = "main";
  invoke.page_url = "http://127.0.0.1:4370/";
  invoke.responder = shell::Responder([&answer](bool ok, std::string text) {
    answer = {true, ok, std::move(text)};
  });
  return invoke;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class BackendModeCommands : public ::testing::Test {
 protected:
  // Each test gets its own folder named after the test, cleared first in case one remains.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tess-mode-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    file_ = root_ / "config/dev.example/backend-mode.txt";
    // The seams read the fixture's flags at each call, so a test flips wsl_, native_,
    // wsl_available_ or config_folder_ between calls to change what the commands see; stop and
    // restart only record their order in events_.
    seams_.wsl_mode = [this] { return wsl_; };
    seams_.find_native_backend = [this]() -> std::optional<fs::path> {
      return native_ ? std::optional<fs::path>(root_) : std::nullopt;
    };
    seams_.has_wsl_ubuntu = [this] { return wsl_available_; };
    seams_.locate_backend_mode_file = [this](const shell::AppHandle&) { return config_folder_ ? std::optional(file_) : std::nullopt; };
    seams_.stop_services = [this](const shell::AppHandle&) { events_.push_back("stop"); };
    seams_.restart = [this](const shell::AppHandle&) { events_.push_back("restart"); };
  }
  void TearDown() override { fs::remove_all(root_); }

  Answer get() {
    Answer answer;
    backend::backend_mode_get(t_.app(), make_invoke("backend_mode_get", shell::Json::object(), answer), seams_);
    return answer;
  }
  Answer set(shell::Json args) {
    Answer answer;
    backend::backend_mode_set(t_.app(), make_invoke("backend_mode_set", std::move(args), answer), seams_);
    return answer;
  }

  test_support::TestApp t_;
  backend::ModeCommandSeams seams_;
  fs::path root_, file_;
  bool wsl_ = true, native_ = true, wsl_available_ = true, config_folder_ = true;
  std::vector<std::string> events_;
};

TEST_F(BackendModeCommands, GetReportsTheRunningModeAndWhatIsInstalledNow) {
  EXPECT_EQ(get().text, R"({"mode":"wsl","windowsAvailable":true,"wslAvailable":true})");
  // All three fields follow the seams at call time, not the values seen on the first call.
  wsl_ = false, native_ = false, wsl_available_ = false;  // the install removed after start
  const Answer answer = get();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, R"({"mode":"windows","windowsAvailable":false,"wslAvailable":false})");
}

TEST_F(BackendModeCommands, SetWritesTheWordStopsTheServicesAndRestartsWithoutAnswering) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "windows\r\n  and more";
  // A successful set never answers; the old content, line break and trailing text included, is
  // replaced by the bare word with no line ending, and services stop before the restart.
  Answer answer = set({{"mode", "wsl"}});
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(read_bytes(file_), "wsl");
  EXPECT_EQ(events_, (std::vector<std::string>{"stop", "restart"}));

  // The folder is created when missing; the running mode makes no difference.
  fs::remove_all(root_ / "config");
  // With the configuration folder removed and the running mode now windows, set still writes,
  // creating the folder.
  wsl_ = false;
  answer = set({{"mode", "windows"}});
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(read_bytes(file_), "windows");
  // The new file is owner read and write only, and its new folder owner-only.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A file linked in from the user's dotfiles is written through; the link stays.
  fs::create_directories(root_ / "dotfiles");
  std::ofstream(root_ / "dotfiles/mode") << "windows";
  fs::remove(file_);
  // The mode file becomes a symbolic link into dotfiles; the write has to land in the link's
  // target and leave the link itself in place.
  fs::create_symlink(root_ / "dotfiles/mode", file_);
  EXPECT_FALSE(set({{"mode", "wsl"}}).answered);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read_bytes(root_ / "dotfiles/mode"), "wsl");
}

TEST_F(BackendModeCommands, SetRejectsWithItsTextsAndChangesNothing) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "keep";
  const std::string no_wsl = "Este PC no tiene WSL con Ubuntu";
  struct Case {
    const char* label;
    shell::Json mode;
    bool wsl_available, native, config_folder;
    std::string text;
  };
  // Any mode other than the exact lowercase words gets the no-WSL text: case counts and nothing is
  // trimmed. An unknown mode is rejected with that text even when the folder is missing.
  const Case cases[] = {
      {"wsl without WSL", "wsl", false, true, true, no_wsl},
      {"windows without the install", "windows", true, false, true, "Esta instalación no trae el backend para Windows"},
      {"letter case counts, even with WSL", "WSL", true, true, true, no_wsl},
      {"surrounding space", " wsl", true, true, true, no_wsl},
      {"empty", "", true, true, true, no_wsl},
      {"the mode is checked before the folder", "linux", true, true, false, no_wsl},
      {"no configuration folder", "wsl", true, true, false, "No hay carpeta de configuración"},
  };
  for (const auto& c : cases) {
    wsl_available_ = c.wsl_available, native_ = c.native, config_folder_ = c.config_folder;
    const Answer answer = set({{"mode", c.mode}});
    EXPECT_TRUE(answer.answered && !answer.ok) << c.label;
    EXPECT_EQ(answer.text, c.text) << c.label;
  }
  // A missing or mistyped argument is the argument reader's rejection.
  for (const auto& args : {shell::Json::object(), shell::Json{{"mode", 1}}, shell::Json{{"mode", nullptr}}}) {
    const Answer answer = set(args);
    EXPECT_TRUE(answer.answered && !answer.ok);
    EXPECT_NE(answer.text.find("invalid args `mode` for command `backend_mode_set`"), std::string::npos) << answer.text;
  }
  // No rejection touched the file, stopped services or restarted.
  EXPECT_EQ(read_bytes(file_), "keep");
  EXPECT_TRUE(events_.empty());
}

TEST_F(BackendModeCommands, SetRejectsWithTheSystemTextOfAnIoError) {
  // The file's place is taken by a folder.
  fs::create_directories(file_);
  Answer answer = set({{"mode", "wsl"}});
  EXPECT_TRUE(answer.answered && !answer.ok);
  EXPECT_EQ(answer.text, "Is a directory (os error 21)");
  // A file stands where the configuration folder should be created.
  fs::remove_all(root_ / "config");
  fs::create_directories(root_ / "config");
  // dev.example is a plain file, so creating the folder below it fails with ENOTDIR.
  std::ofstream(root_ / "config/dev.example") << "";
  answer = set({{"mode", "wsl"}});
  EXPECT_TRUE(answer.answered && !answer.ok);
  EXPECT_EQ(answer.text, "Not a directory (os error 20)");
  // A link that leads back to itself.
  fs::remove_all(root_ / "config");
  fs::create_directories(file_.parent_path());
  // The link's target is its own name, relative to its folder, so resolving it loops until the
  // system gives up with ELOOP.
  fs::create_symlink(file_.filename(), file_);
  answer = set({{"mode", "wsl"}});
  EXPECT_TRUE(answer.answered && !answer.ok);
  EXPECT_EQ(answer.text, "Too many levels of symbolic links (os error 40)");
  // None of the failed writes stopped services or restarted.
  EXPECT_TRUE(events_.empty());
}

TEST(BackendModeCommandsReal, RestartGoesThroughTheFramework) {
  test_support::TestApp t;
  auto seams = backend::real_mode_command_seams();
  // The real restart seam goes through the framework; on the headless runtime it throws Restarted
  // out of the call, and the desktop counts one restart.
  EXPECT_THROW(seams.restart(t.app()), shell::headless::Restarted);
  EXPECT_EQ(t.desktop().restarts(), 1);
}

}  // namespace
