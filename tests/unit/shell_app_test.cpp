// The application core on the headless runtime: build order, managed state,
// the path of a command call, answers from other threads, run events.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "shell/app.h"
#include "shell/config.h"
#include "shell/headless/test_app.h"

namespace shell = tessellane_desktop::shell;
using shell::headless::HeadlessRuntime;
using shell::headless::TestApp;

namespace {

struct Cards {
  std::vector<int> pending;
};
struct Services {
  std::vector<std::string> started;
};

shell::Plugin recording_plugin(std::string name, std::vector<std::string>& order) {
  return {name, {}, [name, &order](const shell::AppHandle&) -> shell::Result<void> {
            order.push_back(name);
            return shell::success();
          }};
}

}  // namespace

TEST(ShellApp, PluginsAreKeptAndInitialisedInRegistrationOrder) {
  std::vector<std::string> order;
  TestApp t([&](shell::AppBuilder& b) {
    b.plugin(recording_plugin("single-instance", order))
        .plugin(recording_plugin("opener", order))
        .plugin(recording_plugin("clipboard-manager", order))
        .plugin(recording_plugin("dialog", order))
        .plugin(recording_plugin("global-shortcut", order));
    std::vector<std::string> names;
    for (const auto& p : b.plugins()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog", "global-shortcut"}));
    EXPECT_TRUE(order.empty()) << "plugins start only in build()";
  });
  EXPECT_EQ(order, (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog", "global-shortcut"}));
}

TEST(ShellApp, ManagedStatesExistEmptyRightAfterStartUp) {
  TestApp t([](shell::AppBuilder& b) { b.manage<Cards>().manage<Services>(); });
  EXPECT_TRUE(t.app().state<Cards>().pending.empty());
  EXPECT_TRUE(t.app().state<Services>().started.empty());
  t.app().state<Cards>().pending.push_back(1);
  EXPECT_EQ(shell::AppHandle(t.app()).state<Cards>().pending.size(), 1u) << "one object per type, shared by clones";
}

TEST(ShellAppDeathTest, SecondRegistrationOfAStateTypeIsFatal) {
  EXPECT_EXIT(
      {
        shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
        b.manage<Cards>().manage<Services>().manage<Cards>();
      },
      testing::ExitedWithCode(101), "managed already");
}

TEST(ShellApp, RunKeyIs16RandomBytesAsHex) {
  shell::AppBuilder a(std::make_unique<HeadlessRuntime>());
  shell::AppBuilder b(std::make_unique<HeadlessRuntime>());
  ASSERT_EQ(a.run_key().size(), 32u);
  for (char c : a.run_key()) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << c;
  EXPECT_NE(a.run_key(), b.run_key());
}
