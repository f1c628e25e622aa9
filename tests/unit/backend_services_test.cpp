// Starting and stopping the web app's services with real child processes,
// and the port probe against real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "backend/services.h"
#include "backend/supervisor.h"
#include "platform/env.h"
#include "support/patience.h"
#include "support/processes.h"

namespace fs = std::filesystem;
using namespace tessellane_desktop;
using namespace std::chrono_literals;
using test_support::eventually;

namespace {

// ------------------------------------------------------------------- probe --

struct Listener {
  // The listening socket, or -1 until one is made.
  int fd = -1;
  // The port the kernel picked. It stays 0 when bind or listen fails, and callers read 0 as no
  // listener.
  std::uint16_t port = 0;
  // Closing on scope exit is how the probe test turns an open port into a closed one.
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

Listener listen_ipv4() {
  Listener l;
  l.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // On failure the listener is returned with port 0.
  if (::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd, 4) != 0) return l;
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
  l.port = ntohs(a.sin_port);
  return l;
}

// On ::1 alone, or on every address (which takes IPv4 connections too).
Listener listen_ipv6(bool loopback_only) {
  Listener l;
  l.fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  int only = loopback_only ? 1 : 0;
  ::setsockopt(l.fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = loopback_only ? in6addr_loopback : in6addr_any;
  socklen_t len = sizeof a;
  if (::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd, 4) != 0) return l;
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
  l.port = ntohs(a.sin6_port);
  return l;
}

// A listener on 127.0.0.1 made by another user (nobody) in a child process;
// its port, or 0 where this test may not change user.
struct ForeignListener {
  pid_t pid = -1;
  std::uint16_t port = 0;
  // Forks a child that switches to other group and user ids, listens on an IPv4 loopback port and
  // writes the port to a pipe. The parent blocks on the read until that write arrives.
  ForeignListener() {
    // Only root may change user; otherwise the port stays 0 and the test skips.
    if (::geteuid() != 0) return;
    int report[2];
    if (::pipe(report) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      std::uint16_t port = 0;
      // The group is changed before the user, because once the user is changed the process may no
      // longer change its group.
      if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
          port = ntohs(a.sin_port);
      }
      (void)!::write(report[1], &port, sizeof port);
      ::pause();
      ::_exit(0);
    }
    ::close(report[1]);
    // A short read leaves the port at 0, including end of file when the child exits before
    // writing.
    if (pid > 0 && ::read(report[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(report[0]);
  }
  // The child waits in pause until killed, so it is killed and then reaped to leave no zombie.
  ~ForeignListener() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The probe must tell three states apart: a listener of this user (Ours), nothing listening
// (Closed) and another user's listener (NotOurs).
TEST(BackendProbePort, OnlyThisUsersListenerOnTheIpv4LoopbackAnswers) {
  using platform::PortAnswer;
  std::uint16_t closed_port;
  {
    Listener l = listen_ipv4();
    ASSERT_NE(l.port, 0);
    EXPECT_EQ(backend::probe_port(l.port), PortAnswer::Ours);
    // The port is kept after its listener closes, so the next probe targets a port known to be
    // free at that moment.
    closed_port = l.port;
  }
  EXPECT_EQ(backend::probe_port(closed_port), PortAnswer::Closed);

  // An IPv6 socket for every address takes IPv4 connections too.
  Listener any = listen_ipv6(false);
  // Each IPv6 check runs only when the host could bind; otherwise the port is 0.
  if (any.port != 0) {
    EXPECT_EQ(backend::probe_port(any.port), PortAnswer::Ours);
  }

  Listener v6 = listen_ipv6(true);
  if (v6.port != 0) {
    // A listener on ::1 alone counts as Closed, so the probe reaches only listeners that take IPv4
    // loopback connections.
    EXPECT_EQ(backend::probe_port(v6.port), PortAnswer::Closed);
  }

  ForeignListener foreign;
  // The skip comes last, so the checks above still run when the test is not root.
  if (foreign.port == 0) GTEST_SKIP() << "no other user to listen as";
  EXPECT_EQ(backend::probe_port(foreign.port), PortAnswer::NotOurs);
}

// ----------------------------------------------------------- scripts/specs --

TEST(BackendServiceCommands, WslCommandAndAppUrls) {
  // The WSL command is bash -c with the script text and no output file.
  auto command = backend::make_wsl_command("true");
  EXPECT_EQ(command.program, "bash");
  EXPECT_EQ(command.args, (std::vector<std::string>{"-c", "true"}));
  EXPECT_FALSE(command.output_file);
  // The two URLs differ only in port: 5180 in WSL mode and 4370 otherwise. 4370 is also the port
  // the native command puts in its environment.
  EXPECT_EQ(backend::build_app_url(true), "http://127.0.0.1:5180");
  EXPECT_EQ(backend::build_app_url(false), "http://127.0.0.1:4370");
}

// Saves and restores the variables a test changes.
class ScopedEnv {
 public:
  // Each changed variable gets back its value from before its first set; one that did not exist is
  // unset.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set of a name saves the old value, so repeated sets still restore the
    // original.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Returns the first value for the name. "<unset>" makes a missing variable show plainly in a
// failed comparison.
std::string env_value(const platform::CommandSpec& spec, const std::string& name) {
  for (const auto& [n, v] : spec.env) {
    if (n == name) return v;
  }
  return "<unset>";
}

TEST(BackendServiceCommands, NativeBackendCommandForTheInstall) {
  ScopedEnv env;
  const fs::path folder = "/opt/tess";
  // The runtime folder goes before the inherited PATH. An unset or empty PATH, or one that is not
  // valid UTF-8, leaves the runtime folder alone.
  const std::pair<std::optional<std::string>, std::string> path_cases[] = {
      {"/usr/bin:/bin", "/opt/tess/runtime:/usr/bin:/bin"},
      {std::nullopt, "/opt/tess/runtime"},   // no empty entry, which would mean the working folder
      {"", "/opt/tess/runtime"},
      {"/usr/bin:\xFF", "/opt/tess/runtime"}, // not valid UTF-8: taken as empty
  };
  for (const auto& [path, expected] : path_cases) {
    env.set("PATH", path);
    auto spec = backend::native_backend_command(folder);
    EXPECT_EQ(env_value(spec, "PATH"), expected);
    // The port variable comes first in the list in every case.
    EXPECT_EQ(spec.env.front().first, "ZIRT_TESSELLANE_PORT");
  }
  // An owner-only folder named by the process id serves as XDG_RUNTIME_DIR, so the log can go
  // there.
  const fs::path runtime = fs::temp_directory_path() / ("tess-run-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  // replace leaves exactly the owner bits, dropping any group or other bits the umask let through.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  env.set("XDG_RUNTIME_DIR", runtime.string());
  auto spec = backend::native_backend_command(folder);
  EXPECT_EQ(spec.program, "/opt/tess/runtime/node");
  EXPECT_EQ(spec.args, (std::vector<std::string>{"server.mjs"}));
  EXPECT_EQ(spec.working_folder, fs::path("/opt/tess/backend"));
  EXPECT_EQ(env_value(spec, "ZIRT_TESSELLANE_PORT"), "4370");
  EXPECT_EQ(env_value(spec, "ZIRT_TESSELLANE_APP_DIR"), "/opt/tess/app");
  // While the runtime folder is private, the log goes into it.
  EXPECT_EQ(spec.output_file, runtime / "tessellane-backend.log");

  // Without a private folder there is no log, and the service is not started:
  // a runtime folder others may enter, and a fallback someone else made.
  fs::permissions(runtime, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  fs::create_directories(runtime / ("tessellane-desktop-" + std::to_string(::geteuid())));
  env.set("TMPDIR", runtime.string());
  // With neither folder usable, the command gets no output file.
  EXPECT_FALSE(backend::native_backend_command(folder).output_file);
  fs::remove_all(runtime);
}

// ------------------------------------------------------- real processes --

using test_support::alive;
using test_support::ends_soon;
using test_support::read_pids;

// Reads the whole file; a missing file gives an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Writes a shell script and sets its mode to owner-only read, write and execute.
void write_script(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all);
}

class BackendRealServices : public ::testing::Test {
 protected:
  // Each test gets a root named by the process id and the test's name. XDG_RUNTIME_DIR points at
  // an owner-only run folder inside it, so logs and pid files land there.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tess-services-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", (root_ / "run").string());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  // The saved variables are restored when the fixture is destroyed, which comes after TearDown.
  ScopedEnv env_;
};

// A fake native install whose "node" records how it was started, then runs
// with a grandchild, both recording their pids.
TEST_F(BackendRealServices, NativeServiceStartsInItsInstallAndStopsWithItsChildren) {
  // The fake runtime records its arguments, working folder, port and PATH next to the app folder.
  // It then starts a background sleep, records that child's pid and its own, and waits so that
  // both keep running.
  write_script(root_ / "install/runtime/node",
               "echo \"args=$*\" > \"$ZIRT_TESSELLANE_APP_DIR/../seen\"\n"
               "echo \"cwd=$(pwd)\" >> \"$ZIRT_TESSELLANE_APP_DIR/../seen\"\n"
               "echo \"port=$ZIRT_TESSELLANE_PORT\" >> \"$ZIRT_TESSELLANE_APP_DIR/../seen\"\n"
               "echo \"path=$PATH\" >> \"$ZIRT_TESSELLANE_APP_DIR/../seen\"\n"
               "echo to-stdout; echo to-stderr >&2\n"
               "sleep 600 & echo $! >> \"$ZIRT_TESSELLANE_APP_DIR/../pids\"\n"
               "echo $$ >> \"$ZIRT_TESSELLANE_APP_DIR/../pids\"\n"
               "wait\n");
  fs::create_directories(root_ / "install/backend");
  fs::create_directories(root_ / "install/app");
  std::ofstream(root_ / "install/backend/server.mjs") << "";
  // A fixed PATH makes the recorded path line predictable.
  env_.set("PATH", "/usr/bin:/bin");
  const auto install = root_ / "install";

  backend::StartedServices started;
  std::vector<int> pids;
  // Two launches under one name keep both children. After the second launch the pid file holds
  // four pids, and each round waits until its two have been written.
  for (std::size_t i = 1; i <= 2; ++i) {
    auto child = platform::start_process(backend::native_backend_command(install));
    ASSERT_TRUE(child);
    // launch takes a factory; here the process is already started and the factory only hands it
    // over.
    EXPECT_TRUE(started.launch("backend", [&] { return std::move(child); }));
    pids = read_pids(install / "pids", 2 * i);
    ASSERT_EQ(pids.size(), 2 * i);
  }
  for (int pid : pids) EXPECT_TRUE(alive(pid));

  EXPECT_EQ(read_text(install / "seen"), "args=server.mjs\ncwd=" + (install / "backend").string() +
                                               "\nport=4370\npath=" + (install / "runtime").string() + ":/usr/bin:/bin\n");
  const auto log = root_ / "run/tessellane-backend.log";
  // stdout and stderr both go to the one log file.
  EXPECT_EQ(read_text(log), "to-stdout\nto-stderr\n");
  // The log is created readable and writable by its owner only.
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Stopping ends each started child together with its children, including the background sleeps,
  // and empties the list.
  backend::stop_services(started, false);
  EXPECT_EQ(started.size(), 0u);
  for (int pid : pids) EXPECT_TRUE(ends_soon(pid)) << pid;

  // Stopping has begun: nothing more is started.
  bool asked = false;
  // Once stop_services has run, launch refuses without calling the factory.
  EXPECT_FALSE(started.launch("backend", [&] {
    asked = true;
    return platform::start_process(backend::native_backend_command(install));
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(started.size(), 0u);
}

// The supervisor starts a service at the very moment the program stops: the
// stop waits for the start under way and stops its child too.
TEST_F(BackendRealServices, AStartUnderWayWhenStoppingBeginsIsStoppedToo) {
  // The same race is run in both stop modes.
  for (const bool wsl : {false, true}) {
    backend::StartedServices started;
    std::promise<void> starting;
    int pid = -1;
    // The factory signals that it has begun, then waits for stopping to be marked before it starts
    // a child. The child is therefore created after the stop began.
    std::thread supervisor([&] {
      (void)started.launch("backend", [&] {
        starting.set_value();
        // Stopping is marked under the lock the stop then waits on: once it
        // shows, the stop waits for this start.
        while (!started.stopping()) std::this_thread::yield();
        auto child = platform::start_process(backend::make_wsl_command("sleep 600"));
        if (child) pid = child->id();
        return child;
      });
    });
    // Waiting here ensures the launch is already under way when stop_services is called.
    starting.get_future().wait();
    std::thread stopper([&] { backend::stop_services(started, wsl); });
    // The stopper is joined first. The child started after stopping was marked must still end.
    stopper.join();
    supervisor.join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ends_soon(pid)) << "wsl " << wsl;
    EXPECT_EQ(started.size(), 0u);
  }
}

// A symbolic link where the log should be makes the start fail instead of writing through the
// link, and the link's target keeps its text.
TEST_F(BackendRealServices, LogFileIsNeverOpenedThroughALink) {
  write_script(root_ / "install/runtime/node", "echo written\n");
  fs::create_directories(root_ / "install/backend");
  std::ofstream(root_ / "install/backend/server.mjs") << "";
  std::ofstream(root_ / "victim") << "keep";
  fs::create_symlink(root_ / "victim", root_ / "run/tessellane-backend.log");

  EXPECT_FALSE(platform::start_process(backend::native_backend_command(root_ / "install")));
  EXPECT_EQ(read_text(root_ / "victim"), "keep");
}

TEST_F(BackendRealServices, AServiceThatEndedIsReapedAndItsGroupKilled) {
  backend::StartedServices started;
  // The script backgrounds a sleep, records its pid and exits at once, so the leader ends while
  // its group still has a live member.
  auto child = platform::start_process(
      backend::make_wsl_command("sleep 600 & echo $! > '" + (root_ / "pids").string() + "'; exit 0"));
  ASSERT_TRUE(child);
  const int leader = child->id();
  (void)started.launch("backend", [&] { return std::move(child); });
  auto pids = read_pids(root_ / "pids", 1);
  ASSERT_EQ(pids.size(), 1u);
  // A zombie keeps its /proc entry, so the entry's disappearance shows that the leader was waited
  // for.
  const fs::path leader_entry = "/proc/" + std::to_string(leader);
  // reap_ended is called repeatedly until the leader is gone, since the moment the script exits is
  // not known.
  eventually([&] {
    started.reap_ended();
    return !fs::exists(leader_entry);
  });
  EXPECT_FALSE(fs::exists(leader_entry)) << "reaped, not left a zombie";
  // Reaping also ends the sleep left in the ended leader's group.
  EXPECT_TRUE(ends_soon(pids[0]));
  EXPECT_EQ(started.size(), 1u) << "the entry stays until the services are stopped";
}

// The WSL road on this host: bash runs the start script with a fake pnpm in
// the folder the script puts first on PATH; the kill script ends its session.
TEST_F(BackendRealServices, WslServiceRunsPnpmInItsCheckoutAndTheKillScriptEndsIt) {
  // HOME points into the test root, where the start script finds the checkout and the fake
  // package-manager script.
  env_.set("HOME", (root_ / "home").string());
  const auto checkout = root_ / "home/root/personal/brimwold/packages/tessellane";
  fs::create_directories(checkout);
  // The fake writes its arguments and folder to the folder above the checkout. It then records a
  // background sleep's pid and its own, and waits.
  write_script(root_ / "home/.local/share/pnpm/pnpm",
               "echo \"$* in $(pwd)\" > ../seen\nsleep 600 & echo $! >> ../pids\necho $$ >> ../pids\nwait\n");

  backend::StartedServices started;
  int bash_pid = -1;
  (void)started.launch("backend", [&] {
    // kWslServices[0] is started with true, which selects the WSL road.
    auto bash = backend::start_service(backend::kWslServices[0], true);
    if (bash) bash_pid = bash->id();
    return bash;
  });
  ASSERT_GT(bash_pid, 0);
  // The second pid is the fake script's own, written after the sleep's.
  const auto pids = read_pids(checkout.parent_path() / "pids", 2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(read_text(checkout.parent_path() / "seen"), "dev in " + checkout.string() + "\n");
  const auto pid_file = root_ / "run/tessellane-desktop-backend.pid";
  const auto record = read_text(pid_file);
  // The pid file begins with the service's pid and a space, with further fields after it.
  EXPECT_TRUE(record.starts_with(std::to_string(pids[1]) + " ")) << record;
  // The pid file is readable and writable by its owner only.
  EXPECT_EQ(fs::status(pid_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The service's log exists and is still empty.
  EXPECT_EQ(read_text(root_ / "run/tessellane-desktop-backend.log"), "");

  backend::stop_services(started, true);
  // The WSL stop removes the pid file and ends both the bash started here and the service's
  // processes.
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_FALSE(alive(bash_pid));
  for (int pid : pids) EXPECT_TRUE(ends_soon(pid)) << pid;
}

// Stopping at any moment of a WSL service's start leaves nothing running: not
// the script, not the service that moved to a session of its own.
TEST_F(BackendRealServices, AWslStopAtAnyMomentOfTheStartLeavesNothingRunning) {
  env_.set("HOME", (root_ / "home").string());
  fs::create_directories(root_ / "home/root/personal/brimwold/packages/tessellane");
  write_script(root_ / "home/.local/share/pnpm/pnpm", "sleep 600 & sleep 600\n");
  // The mark, unique to this run, is set in the environment so every process the start spawns
  // inherits it and can be found through /proc.
  const std::string mark = "tess-race-" + std::to_string(::getpid());
  env_.set("TESS_RACE_MARK", mark);
  // Lists live processes other than this one whose environment holds the mark. An environ file
  // that cannot be read gives empty text and is passed over.
  auto marked = [&] {
    std::vector<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
      std::ifstream environ(entry.path() / "environ");
      std::string text((std::istreambuf_iterator<char>(environ)), {});
      if (text.find("TESS_RACE_MARK=" + mark) != std::string::npos && alive(std::stoi(name))) pids.push_back(std::stoi(name));
    }
    return pids;
  };
  // Delays from 0 to 200 ms, growing step by step, make the stop land at different points of the
  // start script.
  for (const auto delay : {0ms, 1ms, 2ms, 3ms, 5ms, 8ms, 13ms, 21ms, 50ms, 200ms}) {
    backend::StartedServices started;
    (void)started.launch("backend", [] { return backend::start_service(backend::kWslServices[0], true); });
    std::this_thread::sleep_for(delay);
    backend::stop_services(started, true);
    // The check waits for marked processes to go. Any still left are killed so the next delay
    // starts clean.
    eventually([&] { return marked().empty(); });
    EXPECT_TRUE(marked().empty()) << "left running after a stop " << delay.count() << " ms into the start";
    for (int pid : marked()) ::kill(pid, SIGKILL);
  }
}

// Pid files left behind by a run that was killed, or planted: the kill script
// signals only a group that the program started and that still runs under
// the recorded number, and removes every file.
TEST_F(BackendRealServices, TheKillScriptSignalsOnlyTheGroupItsRecordStillNames) {
  const auto run = root_ / "run";
  // Starts a long-running bash whose pid the records below name.
  auto session = [&] {
    auto child = platform::start_process(backend::make_wsl_command("sleep 600"));
    EXPECT_TRUE(child);
    return child;
  };
  // The start time since boot and the boot's id, as the start script records them.
  auto stamp_of = [](int pid, long start_offset = 0) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field, start;
    for (int i = 3; i <= 22 && fields >> field; ++i) start = field;
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string boot_id;
    boot >> boot_id;
    // A start of 12345 with offset -1 gives "12344 <boot id>", the stamp of a process earlier than
    // the one now holding that number.
    return std::to_string(std::stol(start) + start_offset) + " " + boot_id;
  };
  auto ours = session();  // what this run started, recorded as it writes it
  auto reused = session();  // the same number, but a later process than recorded
  struct Case {
    const char* what;
    std::string record;
    int pid_that_must_live = -1;
    int pid_that_must_end = -1;
  };
  // Only the first row expects a process to end. A stamp that does not match, a bare number, pid
  // 1, a negative group and shell text must all leave processes running.
  const Case cases[] = {
      {"the recorded process", std::to_string(ours->id()) + " " + stamp_of(ours->id()), -1, ours->id()},
      {"a reused number", std::to_string(reused->id()) + " " + stamp_of(reused->id(), -1), reused->id()},
      {"a bare number", std::to_string(reused->id()), reused->id()},
      {"every process of the user", "1 " + stamp_of(1)},
      {"a negative group", "-" + std::to_string(reused->id()) + " " + stamp_of(reused->id()), reused->id()},
      {"text", "$(touch " + (root_ / "ran").string() + ")", -1},
  };
  for (const auto& c : cases) {
    // Each row writes its record as the backend pid file and runs the kill script, which must
    // succeed and remove the file.
    write_text(backend::wsl_pid_file(run, "backend"), c.record);
    auto killer = platform::start_process(backend::make_wsl_command(backend::wsl_kill_script(run)));
    ASSERT_TRUE(killer);
    EXPECT_EQ(killer->wait(), 0) << c.what;
    EXPECT_FALSE(fs::exists(backend::wsl_pid_file(run, "backend"))) << c.what;
    if (c.pid_that_must_live > 0) {
      EXPECT_TRUE(alive(c.pid_that_must_live)) << c.what;
    }
    if (c.pid_that_must_end > 0) {
      EXPECT_TRUE(ends_soon(c.pid_that_must_end)) << c.what;
    }
  }
  // The command substitution in the text row must never have run.
  EXPECT_FALSE(fs::exists(root_ / "ran"));

  // A FIFO is not read (which would wait for a writer); a link is not followed.
  ASSERT_EQ(::mkfifo(backend::wsl_pid_file(run, "backend").c_str(), 0600), 0);
  write_text(root_ / "elsewhere", std::to_string(reused->id()) + " " + stamp_of(reused->id()));
  // The ui pid file is a link to a valid record of a live process. The script removes the link
  // without signalling, and the link's target stays.
  fs::create_symlink(root_ / "elsewhere", backend::wsl_pid_file(run, "ui"));
  auto killer = platform::start_process(backend::make_wsl_command(backend::wsl_kill_script(run)));
  ASSERT_TRUE(killer);
  EXPECT_EQ(killer->wait(), 0);
  EXPECT_TRUE(alive(reused->id()));
  EXPECT_FALSE(fs::exists(backend::wsl_pid_file(run, "backend")));
  EXPECT_FALSE(fs::is_symlink(backend::wsl_pid_file(run, "ui")));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere"));
  // The process kept alive through every row is ended here.
  reused->kill_tree();
}

// A folder name with quotes, blanks and shell syntax stays one word.
TEST_F(BackendRealServices, TheScriptsQuoteTheirFolder) {
  // The folder name holds a single quote, spaces, a command substitution and double quotes.
  const auto odd = root_ / "it's $(touch ran) \"x\"";
  fs::create_directories(odd);
  // The junk record must simply be removed.
  write_text(backend::wsl_pid_file(odd, "ui"), "garbage");
  auto killer = platform::start_process(backend::make_wsl_command(backend::wsl_kill_script(odd)));
  ASSERT_TRUE(killer);
  EXPECT_EQ(killer->wait(), 0);
  EXPECT_FALSE(fs::exists(backend::wsl_pid_file(odd, "ui")));
  EXPECT_FALSE(fs::exists(root_ / "ran"));
  // The substitution must have run neither in the test root nor in the working folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "ran"));
  // The start script puts the pid-file path in single quotes, writing each embedded single quote
  // as '\'' (close the quote, an escaped quote, reopen).
  EXPECT_NE(backend::wsl_start_script(backend::kWslServices[1], odd).find("'" + root_.string() + "/it'\\''s $(touch ran) \"x\"/tessellane-desktop-ui.pid'"), std::string::npos);
}

}  // namespace
