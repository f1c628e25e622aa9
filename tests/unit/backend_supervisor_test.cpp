// The supervisor's phases and restart rules on a fake clock: sleeping moves
// the clock, ports answer by a script of time, starts are recorded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/supervisor.h"
#include "support/test_app.h"

using namespace tessellane_desktop;
using namespace std::chrono_literals;
using Clock = backend::SupervisorClock;

namespace {

struct FakeWorld {
  // Seconds since the supervisor began; the run ends at `horizon`.
  double now_s = 0;
  double horizon_s = 1000;
  std::function<bool(std::uint16_t port, double now_s)> port_open = [](std::uint16_t, double) { return false; };
  // Another user's server holds the port (whatever port_open says).
  std::function<bool(std::uint16_t port, double now_s)> foreign = [](std::uint16_t, double) { return false; };
  std::vector<std::pair<std::string, double>> starts;
  double slept_s = 0;
  bool wsl_available = true;

  backend::SupervisorSeams seams(bool wsl) {
    backend::SupervisorSeams s;
    s.wsl = wsl;
    s.now = [this] { return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(now_s))); };
    s.sleep = [this](Clock::duration d) {
      now_s += std::chrono::duration<double>(d).count();
      slept_s += std::chrono::duration<double>(d).count();
      return now_s < horizon_s;
    };
    s.probe = [this](std::uint16_t port) {
      if (foreign(port, now_s)) return platform::PortAnswer::NotOurs;
      return port_open(port, now_s) ? platform::PortAnswer::Ours : platform::PortAnswer::Closed;
    };
    s.start = [this](const backend::Service& service) -> platform::Result<platform::ChildProcess> {
      starts.emplace_back(std::string(service.name), now_s);
      return platform::fail("not started in this test");
    };
    s.has_wsl_ubuntu = [this] { return wsl_available; };
    return s;
  }
};

class BackendSupervisor : public ::testing::Test {
 protected:
  BackendSupervisor() : t_([](shell::AppBuilder& b) { b.manage<backend::StartedServices>(); }) { t_.add_window("main"); }

  void run(bool wsl) { backend::supervise_services(t_.app(), world_.seams(wsl)); }
  std::vector<std::string> navigations() const {
    std::vector<std::string> out;
    for (const auto& line : t_.desktop().log()) {
      if (line.rfind("main:navigate ", 0) == 0) out.push_back(line.substr(14));
    }
    return out;
  }
  std::vector<double> start_times(const std::string& name) const {
    std::vector<double> out;
    for (const auto& [n, at] : world_.starts) {
      if (n == name) out.push_back(at);
    }
    return out;
  }

  test_support::TestApp t_;
  FakeWorld world_;
};

TEST_F(BackendSupervisor, OpenPortsStartNothingAndShowTheWebAppAtOnce) {
  world_.port_open = [](std::uint16_t, double) { return true; };
  world_.horizon_s = 60;
  run(false);
  EXPECT_TRUE(world_.starts.empty());
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:4370/"});
  EXPECT_EQ(t_.app().state<backend::StartedServices>().size(), 0u);
}

TEST_F(BackendSupervisor, WaitsForEveryPortThenShowsTheWslPage) {
  // The backend answers after 5 s, the user interface after 9 s.
  world_.port_open = [](std::uint16_t port, double now) { return port == 4360 ? now >= 5 : now >= 9; };
  world_.horizon_s = 30;
  run(true);
  ASSERT_EQ(world_.starts.size(), 2u);
  EXPECT_EQ(world_.starts[0], std::make_pair(std::string("backend"), 0.0));
  EXPECT_EQ(world_.starts[1], std::make_pair(std::string("ui"), 0.0));
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:5180/"});
}

// The user interface never answers: the page is shown after 120 s anyway; the
// watchdog restarts it 12 s after it first sees the port closed, then no
// sooner than 120 s after each attempt, three attempts in all, and never
// reloads the page, since the port never answers.
TEST_F(BackendSupervisor, RestartsAServiceThatNeverAnswersThreeTimesAtMost) {
  world_.port_open = [](std::uint16_t port, double) { return port == 4360; };
  world_.horizon_s = 2000;
  std::vector<std::string> log_at_show;
  run(true);
  EXPECT_EQ(start_times("backend"), std::vector<double>{});
  const auto ui = start_times("ui");
  ASSERT_EQ(ui.size(), 4u) << "the first start and three restarts";
  EXPECT_EQ(ui[0], 0);
  // Shown at 120 s; first watchdog cycle at 123 s sees the port closed.
  EXPECT_DOUBLE_EQ(ui[1], 123 + 12);
  EXPECT_GE(ui[2] - ui[1], 120);
  EXPECT_LE(ui[2] - ui[1], 120 + 12 + 3);
  EXPECT_GE(ui[3] - ui[2], 120);
  EXPECT_LE(ui[3] - ui[2], 120 + 12 + 3);
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:5180/"});
}

TEST_F(BackendSupervisor, AnAnswerAllowsThreeMoreRestarts) {
  // Down from the start except for 10 s at 600 s.
  world_.port_open = [](std::uint16_t, double now) { return now >= 600 && now < 610; };
  world_.horizon_s = 1500;
  run(false);
  std::size_t before = 0, after = 0;
  for (double at : start_times("backend")) (at < 600 ? before : after)++;
  EXPECT_EQ(before, 4u) << "the first start and three restarts";
  EXPECT_EQ(after, 3u);
}

// Native mode: the backend runs, dies at 100 s, is restarted, answers again
// and the main window is sent back to the web app once.
TEST_F(BackendSupervisor, RestartedPageServiceReloadsTheWebAppOnceItAnswers) {
  double restarted_at = -1;
  world_.port_open = [&](std::uint16_t, double now) {
    if (now < 100) return true;
    return restarted_at >= 0 && now >= restarted_at + 4;
  };
  world_.horizon_s = 400;
  auto seams = world_.seams(false);
  auto start = seams.start;
  seams.start = [&](const backend::Service& s) {
    if (world_.now_s > 0) restarted_at = world_.now_s;
    return start(s);
  };
  backend::supervise_services(t_.app(), seams);
  const auto times = start_times("backend");
  ASSERT_EQ(times.size(), 1u) << "the port was open at start, so only the restart starts it";
  EXPECT_GE(times[0], 100 + 12);
  EXPECT_LT(times[0], 100 + 15);
  EXPECT_EQ(navigations(), (std::vector<std::string>{"http://127.0.0.1:4370/", "http://127.0.0.1:4370/"}));
}

TEST_F(BackendSupervisor, ShortOutagesAndTheOtherWslServiceCauseNoReload) {
  // The user interface blinks off for 9 s (no restart); the backend dies at
  // 50 s for good (restarted, no navigation: it is not the page service).
  world_.port_open = [](std::uint16_t port, double now) {
    if (port == 5180) return !(now >= 30 && now < 39);
    return now < 50;
  };
  world_.horizon_s = 150;
  run(true);
  EXPECT_EQ(start_times("ui"), std::vector<double>{});
  const auto backend_starts = start_times("backend");
  ASSERT_EQ(backend_starts.size(), 1u);
  EXPECT_GE(backend_starts[0], 50 + 12);
  EXPECT_LT(backend_starts[0], 50 + 15);
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:5180/"});
}

// An answer resets the restart count but not the time of the last attempt: a
// new failure within 120 s of it waits for those 120 s before its 12 s count.
TEST_F(BackendSupervisor, ANewFailureSoonAfterARestartWaitsOutTheRestartSpacing) {
  std::vector<double> restarts;
  world_.port_open = [&](std::uint16_t, double now) {
    if (now < 20) return true;
    if (restarts.size() == 1) return now < restarts[0] + 30;  // back for a while after the restart
    return false;
  };
  world_.horizon_s = 300;
  auto seams = world_.seams(false);
  auto start = seams.start;
  seams.start = [&](const backend::Service& s) {
    restarts.push_back(world_.now_s);
    return start(s);
  };
  backend::supervise_services(t_.app(), seams);
  ASSERT_GE(restarts.size(), 2u);
  EXPECT_GE(restarts[1] - restarts[0], 120 + 12);
  EXPECT_LE(restarts[1] - restarts[0], 120 + 12 + 3);
}

// Another user listens on the web app's port before the program starts: our
// backend cannot take it, the main window stays on the boot page past the
// longest wait, and our backend is restarted by the usual rules until it
// answers after the stranger left; only then does the window go there.
TEST_F(BackendSupervisor, AnotherUsersServerNeverGetsTheMainWindow) {
  double ours_from = -1;
  world_.foreign = [](std::uint16_t, double now) { return now < 300; };
  world_.port_open = [&](std::uint16_t, double now) { return ours_from >= 0 && now >= ours_from; };
  world_.horizon_s = 700;
  auto seams = world_.seams(false);
  auto start = seams.start;
  seams.start = [&](const backend::Service& s) {
    // A start binds only once the stranger has gone.
    if (world_.now_s >= 300 && ours_from < 0) ours_from = world_.now_s + 2;
    return start(s);
  };
  backend::supervise_services(t_.app(), seams);
  const auto times = start_times("backend");
  ASSERT_EQ(times.size(), 4u) << "the start and three restarts";
  EXPECT_EQ(times[0], 0);
  EXPECT_DOUBLE_EQ(times[1], 123 + 12) << "no web app at 120 s; the first watchdog cycle counts the downtime";
  EXPECT_GE(times[3], 300);
  ASSERT_GT(ours_from, 0);
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:4370/"});
}

// The stranger takes the port while the web app is shown (ours died): the
// window leaves the web app for the boot page at the next watchdog cycle and
// comes back once our restarted backend answers.
TEST_F(BackendSupervisor, AnotherUsersServerTakingThePortSendsTheWindowBackToTheBootPage) {
  double restarted_at = -1;
  world_.foreign = [&](std::uint16_t, double now) { return now >= 100 && restarted_at < 0; };
  world_.port_open = [&](std::uint16_t, double now) { return now < 100 || (restarted_at >= 0 && now >= restarted_at + 4); };
  world_.horizon_s = 300;
  auto seams = world_.seams(false);
  auto start = seams.start;
  seams.start = [&](const backend::Service& s) {
    restarted_at = world_.now_s;
    return start(s);
  };
  backend::supervise_services(t_.app(), seams);
  EXPECT_EQ(start_times("backend").size(), 1u);
  EXPECT_EQ(navigations(), (std::vector<std::string>{"http://127.0.0.1:4370/", "tessellane://pages/index.html",
                                                     "http://127.0.0.1:4370/"}));
}

TEST_F(BackendSupervisor, MissingWslTurnsTheBootPageIntoItsNotice) {
  world_.wsl_available = false;
  run(true);
  EXPECT_TRUE(world_.starts.empty());
  EXPECT_DOUBLE_EQ(world_.slept_s, 0.8);
  EXPECT_EQ(navigations(), std::vector<std::string>{"tessellane://pages/index.html#sin-wsl"});
  // Native mode never asks for WSL.
  world_.port_open = [](std::uint16_t, double) { return true; };
  world_.horizon_s = 10;
  run(false);
  EXPECT_EQ(navigations().back(), "http://127.0.0.1:4370/");
}

TEST_F(BackendSupervisor, MissingWslNoticeKeepsPathAndQuery) {
  world_.wsl_available = false;
  test_support::TestApp other([](shell::AppBuilder& b) { b.manage<backend::StartedServices>(); });
  other.add_window("main", "tessellane://pages/index.html?x=1#old");
  backend::supervise_services(other.app(), world_.seams(true));
  EXPECT_EQ(other.desktop().log().back(), "main:navigate tessellane://pages/index.html?x=1#sin-wsl");
  // Without a main window the thread just ends.
  test_support::TestApp bare([](shell::AppBuilder& b) { b.manage<backend::StartedServices>(); });
  backend::supervise_services(bare.app(), world_.seams(true));
  EXPECT_TRUE(bare.desktop().log().empty());
}

TEST_F(BackendSupervisor, StartsNothingOnceStoppingHasBegun) {
  (void)t_.app().state<backend::StartedServices>().take_all_for_stop();
  world_.horizon_s = 500;
  run(true);
  EXPECT_TRUE(world_.starts.empty());
}

}  // namespace

namespace {

// A service that will not start leaves the boot page waiting: its reason is
// said on standard error, once however often it is started again.
TEST_F(BackendSupervisor, AServiceThatWillNotStartSaysWhyOnce) {
  world_.horizon_s = 1000;
  auto seams = world_.seams(false);
  auto start = seams.start;
  seams.start = [&](const backend::Service& s) -> platform::Result<platform::ChildProcess> {
    (void)start(s);
    return platform::os_error("posix_spawn", "/opt/missing/node", std::make_error_code(std::errc::no_such_file_or_directory));
  };
  ::testing::internal::CaptureStderr();
  backend::supervise_services(t_.app(), seams);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(world_.starts.size(), 1u + backend::kMostRestarts);
  EXPECT_EQ(said, "the service backend did not start: posix_spawn /opt/missing/node: No such file or directory\n");
}

}  // namespace
