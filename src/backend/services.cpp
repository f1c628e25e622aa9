#include "backend/services.h"

#include "backend/mode.h"
#include "backend/unicode.h"
#include "platform/env.h"

namespace tessellane_desktop::backend {
namespace {

std::string pid_file(std::string_view name) { return "/tmp/tessellane-desktop-" + std::string(name) + ".pid"; }

}  // namespace

std::span<const Service> services_for(bool wsl) {
  if (wsl) return WSL_SERVICES;
  return NATIVE_SERVICES;
}

bool is_page_service(const Service& service, bool wsl) { return service.name == (wsl ? "ui" : "backend"); }

bool StartedServices::add(std::string name, platform::ChildProcess child) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      entries_.push_back({std::move(name), std::move(child)});
      return true;
    }
  }
  // Stopping has begun: nothing would stop this child later.
  child.kill_tree();
  return false;
}

std::vector<StartedService> StartedServices::take_all_for_stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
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

// "cd ... && ..." in the background runs in a subshell of its own; without
// the exec, $! would name that subshell instead of the session that setsid
// opens for pnpm, and the kill script would miss pnpm.
std::string wsl_start_script(const Service& service) {
  std::string name(service.name);
  return "export PATH=\"" + std::string(WSL_PATH) + "\"; cd \"" + std::string(WSL_CHECKOUT_ROOT) + "/" +
         std::string(service.dir) + "\" && exec setsid pnpm dev > /tmp/tessellane-desktop-" + name +
         ".log 2>&1 & echo $! > " + pid_file(name) + "; wait";
}

std::string wsl_kill_script() {
  std::string script;
  for (const auto& service : WSL_SERVICES) {
    if (!script.empty()) script += "; ";
    auto pid = pid_file(service.name);
    script += "[ -f " + pid + " ] && kill -TERM -- -$(cat " + pid + ") 2>/dev/null; rm -f " + pid;
  }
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
  if (!is_valid_utf8(old_path)) old_path.clear();
  // An empty entry would put the working folder on the search path.
  std::string path = old_path.empty() ? runtime.string()
                                      : runtime.string() + std::string(platform::path_list_separator()) + old_path;

  platform::CommandSpec spec;
  spec.program = runtime / platform::executable_name("node");
  spec.args = {"server.mjs"};
  spec.working_folder = root / "backend";
  spec.env = {{"ZIRT_TESSELLANE_PORT", std::string(NATIVE_PORT_TEXT)},
              {"ZIRT_TESSELLANE_APP_DIR", (root / "app").string()},
              {"PATH", path}};
  spec.output_file = platform::user_temp_folder() / NATIVE_LOG_FILE;
  return spec;
}

std::optional<platform::ChildProcess> start_service(const Service& service, bool wsl) {
  if (wsl) return platform::start_process(make_wsl_command(wsl_start_script(service)));
  auto folder = find_native_backend();
  if (!folder) return std::nullopt;
  return platform::start_process(native_backend_command(*folder));
}

std::optional<platform::ChildProcess> start_service(const Service& service) {
  return start_service(service, wsl_mode());
}

void stop_services(StartedServices& started, bool wsl) {
  auto taken = started.take_all_for_stop();
  if (wsl) {
    // The pid files may name process groups of an earlier run as well.
    if (auto killer = platform::start_process(make_wsl_command(wsl_kill_script()))) (void)killer->wait();
  }
  for (auto& entry : taken) entry.child.kill_tree();
}

void stop_services(const shell::AppHandle& app) { stop_services(app.state<StartedServices>(), wsl_mode()); }

}  // namespace tessellane_desktop::backend
