#include "backend/services.h"

#include "backend/mode.h"
#include "common/report.h"
#include "common/text.h"
#include "platform/env.h"

namespace tessellane_desktop::backend {
namespace {

// A word the shell takes literally, whatever the text holds.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// `stamp PID` prints what tells that process from any later one of the same
// number: its start time in clock ticks since boot (the 22nd field of
// /proc/PID/stat, counted after the command name, which may hold anything)
// and the boot's id.
constexpr std::string_view kStampFunction =
    "stamp() { local s b; read -r s < /proc/$1/stat && read -r b < /proc/sys/kernel/random/boot_id || return 1; "
    "s=${s##*) }; set -- $s; echo \"${20} $b\"; }; ";

}  // namespace

std::filesystem::path wsl_pid_file(const std::filesystem::path& folder, std::string_view name) {
  return folder / ("tessellane-desktop-" + std::string(name) + ".pid");
}

std::filesystem::path wsl_log_file(const std::filesystem::path& folder, std::string_view name) {
  return folder / ("tessellane-desktop-" + std::string(name) + ".log");
}

std::span<const Service> services_for(bool wsl) {
  if (wsl) return kWslServices;
  return kNativeServices;
}

bool is_page_service(const Service& service, bool wsl) { return service.name == (wsl ? "ui" : "backend"); }

shell::Result<void> StartedServices::launch(std::string name,
                                            const std::function<shell::Result<platform::ChildProcess>()>& start) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return shell::fail("the services are stopping");
    ++launches_under_way_;
  }
  std::optional<shell::Result<platform::ChildProcess>> child;
  struct Finish {
    StartedServices& self;
    std::optional<shell::Result<platform::ChildProcess>>& child;
    std::string& name;
    ~Finish() {
      {
        std::lock_guard lock(self.mutex_);
        if (child && child->ok()) self.entries_.push_back({std::move(name), std::move(child->value())});
        --self.launches_under_way_;
      }
      self.launches_done_.notify_all();
    }
  } finish{*this, child, name};
  child.emplace(start());
  if (!child->ok()) return child->error();
  return shell::success();
}

std::vector<StartedService> StartedServices::take_all_for_stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  launches_done_.wait(lock, [this] { return launches_under_way_ == 0; });
  return std::exchange(entries_, {});
}

bool StartedServices::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void StartedServices::reap_ended() {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) entry.child.try_reap();
}

std::size_t StartedServices::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The service's own background process writes the pid file and then execs
// setsid, which makes it the leader of a session of its own under the same
// number: the record exists before the process can leave this script's
// process group, so a stop that kills the group either catches it there or
// finds its record.
std::string wsl_start_script(const Service& service, const std::filesystem::path& folder) {
  const std::string pid = shell_quoted(wsl_pid_file(folder, service.name).native());
  const std::string log = shell_quoted(wsl_log_file(folder, service.name).native());
  return "export PATH=\"" + std::string(kWslPath) + "\"; umask 077; set -C; " + std::string(kStampFunction) +
         "cd \"" + std::string(kWslCheckoutRoot) + "/" + std::string(service.dir) + "\" && { p=$BASHPID; rm -f -- " +
         pid + " " + log + "; echo \"$p $(stamp $p)\" > " + pid + " && exec setsid pnpm dev > " + log +
         " 2>&1; } & wait";
}

std::string wsl_kill_script(const std::filesystem::path& folder) {
  std::string script(kStampFunction);
  for (const auto& service : kWslServices) {
    const std::string pid = shell_quoted(wsl_pid_file(folder, service.name).native());
    // A regular file only (a FIFO would block the read, a link leads
    // elsewhere), a short read (a last line without its line end counts), a
    // positive group id above 1, and the process that wrote the record still
    // alive under that number.
    script += "f=" + pid +
              "; if [ -f \"$f\" ] && [ ! -L \"$f\" ] && { read -r -n 160 g r < \"$f\" || [ -n \"$g\" ]; } && [[ $g =~ ^[1-9][0-9]{0,9}$ ]] "
              "&& (( g > 1 )) && [ -n \"$r\" ] && [ \"$r\" = \"$(stamp \"$g\")\" ]; then kill -TERM -- \"-$g\" 2>/dev/null; fi; "
              "rm -f -- \"$f\"; ";
  }
  script += "true";
  return script;
}

platform::CommandSpec make_wsl_command(std::string script) {
  platform::CommandSpec spec;
  spec.program = "bash";
  spec.args = {"-c", std::move(script)};
  return spec;
}

platform::CommandSpec native_backend_command(const std::filesystem::path& folder) {
  std::error_code ec;
  auto root = std::filesystem::absolute(folder, ec);
  if (ec) root = folder;
  auto runtime = root / "runtime";

  std::string old_path = platform::env_var("PATH").value_or("");
  if (!common::is_valid_utf8(old_path)) old_path.clear();
  // An empty entry would put the working folder on the search path.
  std::string path = old_path.empty() ? runtime.string()
                                      : runtime.string() + std::string(platform::path_list_separator()) + old_path;

  platform::CommandSpec spec;
  spec.program = runtime / platform::executable_name("node");
  spec.args = {"server.mjs"};
  spec.working_folder = root / "backend";
  spec.env = {{"ZIRT_TESSELLANE_PORT", std::to_string(common::kNativeBackendPort)},
              {"ZIRT_TESSELLANE_APP_DIR", (root / "app").string()},
              {"PATH", path}};
  // The log lives in the private runtime folder, where nobody else can plant
  // or read it; without one there is no log, and no start.
  if (auto folder = platform::private_runtime_folder()) spec.output_file = *folder / kNativeLogFile;
  spec.ends_with_program = true;
  return spec;
}

shell::Result<platform::ChildProcess> start_service(const Service& service, bool wsl) {
  // The WSL services' records and the native backend's log live in the
  // private runtime folder, where nobody else can plant or read them: without
  // one there is no start.
  const auto folder = platform::private_runtime_folder();
  if (!folder) return folder.error();
  if (wsl) {
    auto spec = make_wsl_command(wsl_start_script(service, *folder));
    // The service leaves the script's group for a session of its own; should
    // the program end without stopping it, its record still leads to it.
    const auto killer = make_wsl_command(wsl_kill_script(*folder));
    spec.ends_with_program = true;
    spec.when_orphaned = {killer.program.string()};
    spec.when_orphaned.insert(spec.when_orphaned.end(), killer.args.begin(), killer.args.end());
    return platform::start_process(spec);
  }
  const auto install = find_native_backend();
  if (!install) return shell::fail("no native backend beside the program");
  auto spec = native_backend_command(*install);
  if (!spec.output_file) return shell::fail("no log file for the native backend");
  return platform::start_process(spec);
}

shell::Result<platform::ChildProcess> start_service(const Service& service) {
  return start_service(service, wsl_mode());
}

void stop_services(StartedServices& started, bool wsl) {
  auto taken = started.take_all_for_stop();
  // Every process this run started, with its process group, first: a WSL
  // service that had not yet left the group ends with it.
  for (auto& entry : taken) entry.child.kill_tree();
  if (!wsl) return;
  // Then the sessions the pid files name, this run's and an earlier one's.
  const auto folder = platform::private_runtime_folder();
  if (!folder) return common::report_dropped("the WSL services' records cannot be read", folder.error());
  auto killer = platform::start_process(make_wsl_command(wsl_kill_script(*folder)));
  if (!killer) return common::report_dropped("the WSL services cannot be stopped", killer.error());
  (void)killer->wait();
}

void stop_services(const shell::AppHandle& app) { stop_services(app.state<StartedServices>(), wsl_mode()); }

}  // namespace tessellane_desktop::backend
