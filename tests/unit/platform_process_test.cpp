// Children bound to the program, on real processes: their group ends when
// the program stops them, when the child itself ends, and when the program
// ends without stopping them (killed here), after their cleanup command.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "support/files.h"
#include "support/processes.h"

namespace tessellane_desktop::platform {
namespace {

using test_support::alive;
using test_support::ends_soon;
using test_support::read_pids;
using test_support::read_text;
using test_support::TempFolder;
namespace fs = std::filesystem;

// Fields of /proc/PID/stat after the command name: parent, group, session.
struct Stat {
  int parent = 0, group = 0, session = 0;
};

std::optional<Stat> stat_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  Stat s;
  char state;
  fields >> state >> s.parent >> s.group >> s.session;
  return s;
}

CommandSpec bound(std::string script) {
  CommandSpec spec;
  spec.program = "sh";
  spec.args = {"-c", std::move(script)};
  spec.ends_with_program = true;
  return spec;
}

// The child runs its script in a process group of its own, below a guard in
// a session of its own; a grandchild shares the group.
TEST(BoundChild, LeadsItsOwnGroupBelowItsGuardAndGoesWithItWhenStopped) {
  TempFolder dir;
  auto child = start_process(bound("sleep 600 & echo $! > '" + (dir / "pids").string() + "'; wait"));
  ASSERT_TRUE(child);
  const auto grandchild = read_pids(dir / "pids", 1);
  ASSERT_EQ(grandchild.size(), 1u);
  const auto s = stat_of(child->id());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->group, child->id());
  EXPECT_NE(s->session, stat_of(::getpid())->session);
  EXPECT_NE(s->parent, ::getpid()) << "the guard is its parent";
  EXPECT_EQ(stat_of(grandchild[0])->group, child->id());

  child->kill_tree();
  EXPECT_TRUE(child->finished());
  EXPECT_FALSE(alive(child->id()));
  EXPECT_TRUE(ends_soon(grandchild[0]));
}

TEST(BoundChild, ItsExitStatusComesThroughAndWhatItLeftInItsGroupEnds) {
  TempFolder dir;
  auto child = start_process(bound("sleep 600 & echo $! > '" + (dir / "pids").string() + "'; exit 7"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 7);
  const auto left = read_pids(dir / "pids", 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(ends_soon(left[0]));

  auto killed = start_process(bound("kill -TERM $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->wait(), 128 + SIGTERM);

  // try_reap sees it end without blocking.
  auto quick = start_process(bound("exit 0"));
  ASSERT_TRUE(quick);
  EXPECT_TRUE(test_support::eventually([&] { return quick->try_reap(); }));
  EXPECT_TRUE(quick->finished());
}

// The failure carries the system's reason for the program, whoever ran it.
TEST(BoundChild, AProgramThatCannotRunIsNoChildAndSaysWhy) {
  TempFolder dir;
  test_support::write_text(dir / "not-executable", "#!/bin/sh\n");
  const std::pair<fs::path, std::errc> cases[] = {
      {"no-such-program-here", std::errc::no_such_file_or_directory},
      {dir / "not-executable", std::errc::permission_denied},
      {dir / "missing", std::errc::no_such_file_or_directory},
  };
  for (const auto& [program, reason] : cases) {
    CommandSpec spec;
    spec.program = program;
    spec.ends_with_program = true;
    const auto started = start_process(spec);
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error().code, reason) << program;
    EXPECT_NE(started.error().message.find(program.string()), std::string::npos) << started.error().message;
  }
}

// A desktop session that ends sends SIGTERM; to the guard it means the
// service's group, which may end in its own time.
TEST(BoundChild, EndSignalsToTheGuardReachTheGroup) {
  TempFolder dir;
  const auto seen = dir / "seen";
  auto child = start_process(bound("trap 'echo term > \"" + seen.string() + "\"; exit 3' TERM; echo $$ > '" +
                                   (dir / "pids").string() + "'; while :; do sleep 0.05; done"));
  ASSERT_TRUE(child);
  ASSERT_EQ(read_pids(dir / "pids", 1).size(), 1u);
  const int guard = stat_of(child->id())->parent;
  ASSERT_EQ(::kill(guard, SIGTERM), 0);
  EXPECT_EQ(child->wait(), 3);
  EXPECT_EQ(read_text(seen), "term\n");
}

// The program is a process of its own here, killed with SIGKILL after it
// started a bound child: the cleanup command runs, then the group ends.
TEST(BoundChildDeathTest, AProgramKilledWithoutStoppingItLeavesNothingRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying program runs this test again from its start, so it finds the
  // folder by the number of the process that runs the test.
  auto folder_of = [](int test_process) { return fs::temp_directory_path() / ("tess-orphan-" + std::to_string(test_process)); };
  const auto dir = folder_of(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto program = [&] {
    const auto mine = folder_of(::getppid());
    const auto pids = (mine / "pids").string();
    auto spec = bound("sleep 600 & echo $! >> '" + pids + "'; echo $$ >> '" + pids + "'; wait");
    spec.when_orphaned = {"sh", "-c", "echo cleaned > '" + (mine / "cleaned").string() + "'"};
    auto child = start_process(spec);
    if (child) read_pids(mine / "pids", 2);
    ::raise(SIGKILL);
  };
  EXPECT_EXIT(program(), ::testing::KilledBySignal(SIGKILL), "");
  const auto started = read_pids(dir / "pids", 2);
  ASSERT_EQ(started.size(), 2u);
  for (int pid : started) EXPECT_TRUE(ends_soon(pid)) << pid;
  EXPECT_TRUE(test_support::eventually([&] { return read_text(dir / "cleaned") == "cleaned\n"; }));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessellane_desktop::platform
