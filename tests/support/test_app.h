#pragma once
// TestApp: a built application on the headless runtime, in one line, for unit
// tests of the program's subsystems.
//
//   test_support::TestApp t;                          // no plugins, no state
//   test_support::TestApp t([](shell::AppBuilder& b) {
//     b.manage<capture::QuickCards>().invoke_handler(main::dispatch_command);
//   });
//   const shell::AppHandle& app = t.app();            // clone it into threads freely
//   t.desktop().fire_tray_event(...) / .log() / .fail_call(...) ...
//   auto answer = t.invoke("main", "window_show");     // from a local page of "main"
//   ASSERT_TRUE(answer.wait()); EXPECT_EQ(answer.text(), "null");
//
// The application is built with the program's real built-in configuration
// (identity, icon, permissions), so invoke() goes through the run key and the
// permission check exactly as a page's call does. The constructor also makes
// the event loop "ready": a set-up hook given to the builder runs there (pass
// `start = false` to run it later with runtime().start()).
#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/headless/headless_runtime.h"
#include "support/desktop.h"

namespace tessellane_desktop::test_support {

class TestApp {
 public:
  explicit TestApp(const std::function<void(shell::AppBuilder&)>& configure = {}, bool start = true);
  ~TestApp();

  const shell::AppHandle& app() const { return *handle_; }
  shell::headless::HeadlessRuntime& runtime() const { return *runtime_; }
  Desktop& desktop() const { return *desktop_; }
  const std::string& run_key() const { return runtime_->config().run_key; }

  // Creates a window directly on the runtime (as the program's code would
  // through WebviewWindowBuilder), showing `page` ("index.html" -> a local
  // page, or an absolute URL).
  void add_window(std::string label, std::string page = "index.html");
  // A command call from the page window `label` shows (see Desktop::invoke).
  CallResult invoke(std::string_view label, std::string command, shell::Payload payload = shell::Json::object(),
                    std::optional<std::string> page_url = std::nullopt) {
    return desktop_->invoke(label, std::move(command), std::move(payload), std::move(page_url));
  }

 private:
  shell::headless::HeadlessRuntime* runtime_ = nullptr;  // owned by the application
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::AppHandle> handle_;
};

}  // namespace tessellane_desktop::test_support
