#pragma once
// The web app's services: their table, starting one, and stopping all that
// this run started.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/web_app.h"
#include "platform/process.h"
#include "shell/app.h"

namespace tessellane_desktop::backend {

struct Service {
  std::string_view name;  // also names the WSL pid and log files
  std::string_view dir;   // the folder under the WSL checkout root
  std::uint16_t port;     // where it answers on the loopback address
};

inline constexpr Service kWslServices[] = {{"backend", "tessellane", common::kWslBackendPort},
                                           {"ui", "tessellane-next", common::kWslUiPort}};
inline constexpr Service kNativeServices[] = {{"backend", "tessellane", common::kNativeBackendPort}};

inline constexpr std::string_view kWslCheckoutRoot = "$HOME/root/personal/brimwold/packages";
inline constexpr std::string_view kWslPath =
    "$HOME/.fnm/aliases/default/bin:$HOME/.local/share/pnpm:/usr/local/bin:/usr/bin:/bin";
inline constexpr std::string_view kNativeLogFile = "tessellane-backend.log";

// The table of a mode, in the order of starting, probing and stopping.
std::span<const Service> services_for(bool wsl);
// The service whose port serves the page of the main window.
bool is_page_service(const Service& service, bool wsl);

struct StartedService {
  std::string name;
  platform::ChildProcess child;
};

// Every process this run started, in start order. Once stopping has begun
// nothing more is started; a start under way when it begins is waited for, so
// its child is in the list that is stopped.
class StartedServices {
 public:
  // Runs `start` (without the lock) and appends the child it gives. Starts
  // nothing once stopping has begun, and fails so.
  shell::Result<void> launch(std::string name, const std::function<shell::Result<platform::ChildProcess>()>& start);
  // Marks the state as stopping, waits for starts under way, and takes every entry out.
  std::vector<StartedService> take_all_for_stop();
  bool stopping() const;
  // Reaps the children that have ended (their entries stay).
  void reap_ended();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable launches_done_;
  std::vector<StartedService> entries_;
  int launches_under_way_ = 0;
  bool stopping_ = false;
};

// The WSL services keep their pid and log files in the user's private
// runtime folder: "tessellane-desktop-" + name + ".pid" / ".log".
std::filesystem::path wsl_pid_file(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path wsl_log_file(const std::filesystem::path& folder, std::string_view name);

// The bash script that starts a service inside WSL. The service's own
// process records, before it leaves for a session of its own, its process id
// with what tells this process from a later one of the same number (its
// start time since boot and the boot's id); the files are made owner-only
// and never through a link.
std::string wsl_start_script(const Service& service, const std::filesystem::path& folder);
// The bash script that ends the process groups that the WSL pid files name,
// only where the record still names the process that wrote it, and removes
// the files.
std::string wsl_kill_script(const std::filesystem::path& folder);
// The command that runs a script in the WSL distribution "Ubuntu" (on Linux
// the host itself: bash -c SCRIPT).
platform::CommandSpec make_wsl_command(std::string script);
// The native backend's command for the install in `folder`.
platform::CommandSpec native_backend_command(const std::filesystem::path& folder);

// Starts one service in the given mode.
shell::Result<platform::ChildProcess> start_service(const Service& service, bool wsl);
// In the mode of the run.
shell::Result<platform::ChildProcess> start_service(const Service& service);

// Stops every started process and empties the list; never fails (what it
// cannot do is said on standard error).
void stop_services(const shell::AppHandle& app);
void stop_services(StartedServices& started, bool wsl);

}  // namespace tessellane_desktop::backend
