#pragma once
// Real files for the capture tests: a fresh folder per test, removed after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "capture/editors.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "main/dispatch.h"
#include "shell/headless/test_app.h"

namespace capture_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tess-capture-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whole 2 x 2 images as image tools write them, in Base64.
inline constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACAQMAAABIeJ9nAAAAA1BMVEX/AAAZ4gk3AAAADElEQVQI12NgYGAAAAAEAAEnNCcKAAAAAElFTkSuQmCC";
inline constexpr std::string_view kJpegBase64 =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeX"
    "BkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2P/wAARCAAC"
    "AAIDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAU"
    "EQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCKALXj/9k=";
inline constexpr std::string_view kBmpBase64 =
    "Qk1GAAAAAAAAADYAAAAoAAAAAgAAAAIAAAABABgAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/AAD/AAAAAP8AAP8AAA==";

// The bytes of one of the images above.
inline std::string image_bytes(std::string_view base64) {
  const auto bytes = tessellane_desktop::capture::base64_decode(base64);
  if (!bytes) throw std::invalid_argument("not Base64");
  return std::string(bytes->begin(), bytes->end());
}

// Sets an environment variable for the rest of a test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The program's capture state and dispatcher on the headless desktop, with a
// private home folder (HOME, and the configuration folder below it).
class CaptureDesktop : public ::testing::Test {
 protected:
  CaptureDesktop()
      : home_env("HOME", home.path().c_str()),
        config_env("XDG_CONFIG_HOME", nullptr),
        t([](tessellane_desktop::shell::AppBuilder& b) {
          b.manage<tessellane_desktop::capture::Editors>()
              .manage<tessellane_desktop::capture::QuickCards>()
              .invoke_handler(tessellane_desktop::main::dispatch_command);
        }) {}

  // Calls `command` from the page of window `label` and expects it to resolve.
  std::string call(const std::string& label, const std::string& command,
                   tessellane_desktop::shell::Json args = tessellane_desktop::shell::Json::object()) {
    auto result = t.invoke(label, command, std::move(args));
    EXPECT_TRUE(result.wait());
    EXPECT_TRUE(result.ok()) << command << ": " << result.text();
    return result.text();
  }

  TempFolder home;
  ScopedEnv home_env, config_env;
  tessellane_desktop::shell::headless::TestApp t;
};

}  // namespace capture_test
