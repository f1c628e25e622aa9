#pragma once
// The supervisor thread: brings the web app's services up, points the main
// window at the web app, and restarts services whose port stays closed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backend/services.h"
#include "platform/port_probe.h"
#include "shell/app.h"

namespace tessellane_desktop::backend {

using SupervisorClock = std::chrono::steady_clock;

inline constexpr auto kMissingWslNoticeDelay = std::chrono::milliseconds(800);
inline constexpr auto kProbeTimeout = std::chrono::milliseconds(400);
inline constexpr auto kWaitPause = std::chrono::milliseconds(500);
inline constexpr auto kLongestWait = std::chrono::seconds(120);
inline constexpr auto kWatchdogPause = std::chrono::seconds(3);
inline constexpr auto kDowntimeBeforeRestart = std::chrono::seconds(12);
inline constexpr auto kLeastTimeBetweenRestarts = std::chrono::seconds(120);
inline constexpr std::uint32_t kMostRestarts = 3;

// Whether a TCP connection to 127.0.0.1 at `port` is accepted within 400 ms,
// and by a socket of this user. Only a port that this user's service holds
// counts as answering: the main window is never pointed at another user's
// server, which would get the web app's origin and its commands.
platform::PortAnswer probe_port(std::uint16_t port);
// The web app's address in the mode of the run: the one address that is
// probed, on which the services listen (127.0.0.1, never "localhost", which
// the engine may take to the IPv6 loopback).
std::string build_app_url();
std::string build_app_url(bool wsl);

// What the supervisor does to the world, replaceable in tests.
struct SupervisorSeams {
  bool wsl = true;
  std::function<SupervisorClock::time_point()> now;
  // Pauses; answers false when the supervisor must end (stopping has begun).
  std::function<bool(SupervisorClock::duration)> sleep;
  std::function<platform::PortAnswer(std::uint16_t)> probe;
  std::function<shell::Result<platform::ChildProcess>(const Service&)> start;
  std::function<bool()> has_wsl_ubuntu;
};
// The seams of the real run: the run's mode, the monotonic clock, real sleeps,
// probes and starts.
SupervisorSeams real_supervisor_seams(const shell::AppHandle& app);

// The thread body.
void supervise_services(shell::AppHandle app);
void supervise_services(const shell::AppHandle& app, const SupervisorSeams& seams);

}  // namespace tessellane_desktop::backend
