#pragma once
// The capture tests' fixtures: small whole images, and the program's capture
// state and dispatcher on the headless desktop with a private home folder.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "capture/editors.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "main/dispatch.h"
#include "support/files.h"
#include "support/test_app.h"

namespace tessellane_desktop::test_support {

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
  TestApp t;
};

}  // namespace tessellane_desktop::test_support
