// One instance per user, on real folders, locks and sockets: the lock is
// taken in every folder that can hold one, so starts that see different
// folders still meet; a later start never waits longer than it is given.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/single_instance.h"
#include "support/files.h"
#include "support/patience.h"

namespace tessellane_desktop::platform {
namespace {

using test_support::TempFolder;
namespace fs = std::filesystem;
using Start = SingleInstance::Start;
using namespace std::chrono_literals;

constexpr std::string_view kId = "dev.example.instance-test";

// Starts a later instance while the first one takes hand-overs from each of
// its sockets.
SingleInstance::Acquired second_start(SingleInstance& first, const std::vector<fs::path>& folders,
                                      std::optional<HandOver>* received,
                                      const HandOver& sent = {{"program", "--flag"}, "/somewhere", ""}) {
  auto accepted = std::async(std::launch::async, [&first] {
    std::optional<HandOver> taken;
    test_support::eventually([&] {
      for (const int fd : first.listen_fds())
        if (auto got = first.accept_one(fd)) {
          taken = std::move(got).value();
          return true;
        }
      return false;
    });
    return taken;
  });
  auto later = SingleInstance::acquire(kId, sent, folders, 5s);
  *received = accepted.get();
  return later;
}

class SingleInstanceFolders : public ::testing::Test {
 protected:
  SingleInstanceFolders() { make_folders(); }
  void make_folders() {
    for (const char* name : {"run", "own"}) {
      fs::create_directory(root / name);
      fs::permissions(root / name, fs::perms::owner_all, fs::perm_options::replace);
    }
  }
  fs::path lock(const char* folder) const { return root / folder / (std::string(kId) + ".lock"); }
  fs::path sock(const char* folder) const { return root / folder / (std::string(kId) + ".sock"); }
  TempFolder root;
  const std::vector<fs::path> folders{root / "run", root / "own"};
};

TEST_F(SingleInstanceFolders, TheFirstStartHoldsEveryFolderAndALaterOneHandsOver) {
  auto first = SingleInstance::acquire(kId, {}, folders);
  ASSERT_EQ(first.start, Start::First);
  EXPECT_TRUE(first.problems.empty());
  EXPECT_EQ(first.instance->listen_fds().size(), 2u);
  EXPECT_TRUE(fs::exists(sock("run")));
  EXPECT_TRUE(fs::exists(sock("own")));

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

// The user's runtime folder comes and goes with their logins, and a start may
// see it or not: whichever folders two starts see, they meet.
TEST_F(SingleInstanceFolders, StartsThatSeeDifferentFoldersMeetTheSameInstance) {
  const std::vector<fs::path> fallback_only{root / "own"};
  const std::pair<std::vector<fs::path>, std::vector<fs::path>> cases[] = {
      {folders, fallback_only},
      {fallback_only, folders},
  };
  for (const auto& [first_sees, later_sees] : cases) {
    auto first = SingleInstance::acquire(kId, {}, first_sees);
    ASSERT_EQ(first.start, Start::First);
    std::optional<HandOver> received;
    EXPECT_EQ(second_start(*first.instance, later_sees, &received).start, Start::HandedOver) << later_sees.size();
    EXPECT_TRUE(received);
    first.instance.reset();
  }
}

// Each case spoils the first folder: the lock is held in the other one, the
// problem is said, and a later start with the same folders finds it there.
TEST_F(SingleInstanceFolders, AFolderThatCannotHoldTheLockIsPassedOverTheSameWayByEveryStart) {
  struct Case {
    const char* what;
    std::function<std::vector<fs::path>()> spoil;
  };
  const Case cases[] = {
      {"a lock that cannot be opened", [&] {
         fs::create_directory(lock("run"));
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
    EXPECT_EQ(first.instance->listen_fds().size(), 1u) << c.what;

    std::optional<HandOver> received;
    EXPECT_EQ(second_start(*first.instance, spoiled, &received).start, Start::HandedOver) << c.what;
    EXPECT_TRUE(received) << c.what;
    first.instance.reset();
    fs::remove_all(root / "run");
    fs::remove_all(root / "own");
    make_folders();
  }
}

TEST_F(SingleInstanceFolders, NoFolderForTheLockMeansNoInstance) {
  fs::create_directory(lock("run"));
  fs::create_directory(lock("own"));
  const auto none = SingleInstance::acquire(kId, {}, folders);
  EXPECT_EQ(none.start, Start::NoLock);
  EXPECT_EQ(none.problems.size(), 2u);
}

// A held lock whose instance does not take the hand-over ends the start
// within its time: no socket to reach; an instance that never accepts (as a
// stopped one), which still finds the hand-over queued when it comes back.
TEST_F(SingleInstanceFolders, AnInstanceThatDoesNotAnswerLeavesALaterStartUnreachedInTime) {
  auto first = SingleInstance::acquire(kId, {}, folders);
  ASSERT_EQ(first.start, Start::First);

  const auto queued = SingleInstance::acquire(kId, {{"queued"}, "/q"}, folders, 300ms);
  EXPECT_EQ(queued.start, Start::Unreached);
  ASSERT_EQ(queued.problems.size(), 1u);
  EXPECT_NE(queued.problems[0].message.find("did not answer"), std::string::npos);
  const auto taken = first.instance->accept_one(first.instance->listen_fds().front());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->args, std::vector<std::string>{"queued"});

  fs::remove(sock("run"));
  const auto gone = SingleInstance::acquire(kId, {}, folders, 300ms);
  EXPECT_EQ(gone.start, Start::Unreached);
  ASSERT_EQ(gone.problems.size(), 1u);
  EXPECT_NE(gone.problems[0].message.find("could not be reached"), std::string::npos);
}

// A stranger on the socket (a message cut short, one that never ends) is
// given up without holding the receiver for long.
TEST_F(SingleInstanceFolders, TheReceiverTakesOnlyWholeMessagesAndDoesNotWaitForever) {
  auto first = SingleInstance::acquire(kId, {}, folders);
  ASSERT_EQ(first.start, Start::First);
  const int listen_fd = first.instance->listen_fds().front();
  auto connect_raw = [&](std::string_view bytes, bool finish) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, sock("run").c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (finish) ::shutdown(fd, SHUT_WR);
    return fd;
  };
  const int cut = connect_raw(std::string("\x02\0\0\0", 4), true);
  EXPECT_FALSE(first.instance->accept_one(listen_fd));
  const int open_ended = connect_raw(std::string("\x00\0\0\0", 4), false);
  EXPECT_FALSE(first.instance->accept_one(listen_fd));
  ::close(cut);
  ::close(open_ended);
}

TEST(SingleInstanceUserFolders, TheSystemsFolderForTheUserWhenItIsTheirsAloneThenTheProgramsOwn) {
  TempFolder root;
  const auto uid = std::to_string(::geteuid());
  const auto own = root / "tmp" / ("tessellane-desktop-" + uid);
  EXPECT_EQ(single_instance_folders(root / "run/user", root / "tmp"), std::vector<fs::path>{own});
  fs::create_directories(root / "run/user" / uid);
  fs::permissions(root / "run/user" / uid, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(single_instance_folders(root / "run/user", root / "tmp"), (std::vector<fs::path>{root / "run/user" / uid, own}));
  fs::permissions(root / "run/user" / uid, fs::perms::group_exec, fs::perm_options::add);
  EXPECT_EQ(single_instance_folders(root / "run/user", root / "tmp"), std::vector<fs::path>{own});
  EXPECT_FALSE(fs::exists(root / "tmp")) << "nothing is made just by asking";
}

}  // namespace
}  // namespace tessellane_desktop::platform
