// One instance per user, on real folders, locks and sockets: where the lock
// goes when the preferred folder cannot hold it, and that every start with
// the same folders settles on the same lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>

#include "support/capture_desktop.h"
#include "platform/single_instance.h"

namespace tessellane_desktop::platform {
namespace {

using test_support::TempFolder;
namespace fs = std::filesystem;
using Start = SingleInstance::Start;

constexpr std::string_view kId = "dev.example.instance-test";

// Starts a later instance while the first one takes its hand-over.
SingleInstance::Acquired second_start(SingleInstance& first, const std::vector<fs::path>& folders,
                                      std::optional<HandOver>* received,
                                      const HandOver& sent = {{"program", "--flag"}, "/somewhere", ""}) {
  auto accepted = std::async(std::launch::async, [&first] {
    std::optional<HandOver> taken;
    test_support::eventually([&] { return bool(taken = first.accept_one()); });
    return taken;
  });
  auto later = SingleInstance::acquire(kId, sent, folders);
  *received = accepted.get();
  return later;
}

class SingleInstanceFolders : public ::testing::Test {
 protected:
  SingleInstanceFolders() {
    for (const char* name : {"run", "own"}) {
      fs::create_directory(root / name);
      fs::permissions(root / name, fs::perms::owner_all, fs::perm_options::replace);
    }
  }
  TempFolder root;
  const std::vector<fs::path> folders{root / "run", root / "own"};
};

TEST_F(SingleInstanceFolders, TheFirstStartHoldsTheLockAndALaterOneHandsOver) {
  auto first = SingleInstance::acquire(kId, {}, folders);
  ASSERT_EQ(first.start, Start::First);
  EXPECT_TRUE(first.problems.empty());
  EXPECT_TRUE(fs::exists(root / "run" / (std::string(kId) + ".sock")));

  // With and without a launcher's startup id, which travels after the arguments.
  for (const std::string startup_id : {"", "launcher-1234_TIME5678"}) {
    std::optional<HandOver> received;
    const auto later = second_start(*first.instance, folders, &received, {{"program", "--flag"}, "/somewhere", startup_id});
    EXPECT_EQ(later.start, Start::HandedOver);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"program", "--flag"}));
    EXPECT_EQ(received->cwd, "/somewhere");
    EXPECT_EQ(received->startup_id, startup_id);
  }
}

// Each case spoils the preferred folder: the lock goes to the next one, the
// problem is said, and a later start with the same folders finds it there.
TEST_F(SingleInstanceFolders, APreferredFolderThatCannotHoldTheLockIsPassedOverTheSameWayByEveryStart) {
  struct Case {
    const char* what;
    std::function<std::vector<fs::path>()> spoil;
  };
  const Case cases[] = {
      {"a lock that cannot be opened", [&] {
         fs::create_directory(root / "run" / (std::string(kId) + ".lock"));
         return folders;
       }},
      {"a folder others may enter", [&] {
         fs::permissions(root / "run", fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
         return folders;
       }},
      {"a socket path too long", [&] {
         const auto deep = root / std::string(90, 'd');
         fs::create_directory(deep);
         fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
         return std::vector<fs::path>{deep, root / "own"};
       }},
      {"a folder that cannot be made", [&] { return std::vector<fs::path>{root / "missing/run", root / "own"}; }},
  };
  for (const auto& c : cases) {
    const auto spoiled = c.spoil();
    auto first = SingleInstance::acquire(kId, {}, spoiled);
    ASSERT_EQ(first.start, Start::First) << c.what;
    EXPECT_EQ(first.problems.size(), 1u) << c.what;
    EXPECT_TRUE(fs::exists(root / "own" / (std::string(kId) + ".lock"))) << c.what;

    std::optional<HandOver> received;
    EXPECT_EQ(second_start(*first.instance, spoiled, &received).start, Start::HandedOver) << c.what;
    EXPECT_TRUE(received) << c.what;
    first.instance.reset();
    fs::remove_all(root / "run");
    fs::remove_all(root / "own");
    for (const char* name : {"run", "own"}) {
      fs::create_directory(root / name);
      fs::permissions(root / name, fs::perms::owner_all, fs::perm_options::replace);
    }
  }
}

TEST_F(SingleInstanceFolders, NoFolderForTheLockMeansNoInstanceAndAHeldLockWithoutAnswerMeansAnotherOne) {
  fs::create_directory(root / "run" / (std::string(kId) + ".lock"));
  fs::create_directory(root / "own" / (std::string(kId) + ".lock"));
  const auto none = SingleInstance::acquire(kId, {}, folders);
  EXPECT_EQ(none.start, Start::NoLock);
  EXPECT_EQ(none.problems.size(), 2u);
  fs::remove(root / "run" / (std::string(kId) + ".lock"));

  // The first instance's socket is gone: a later start cannot reach it, but
  // the lock says it runs.
  auto first = SingleInstance::acquire(kId, {}, folders);
  ASSERT_EQ(first.start, Start::First);
  fs::remove(root / "run" / (std::string(kId) + ".sock"));
  const auto later = SingleInstance::acquire(kId, {}, folders);
  EXPECT_EQ(later.start, Start::Unreached);
  EXPECT_EQ(later.problems.size(), 1u);
}

}  // namespace
}  // namespace tessellane_desktop::platform
