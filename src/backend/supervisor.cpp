#include "backend/supervisor.h"

#include <thread>
#include <vector>

#include "backend/mode.h"
#include "common/names.h"
#include "common/report.h"
#include "common/web_app.h"
#include "shell/local_origin.h"
#include "shell/url.h"

namespace tessellane_desktop::backend {
namespace {

using platform::PortAnswer;

// Points the main window at an address; every failure is dropped.
void navigate_main(const shell::AppHandle& app, const std::string& address) {
  auto window = app.get_window(common::kMainWindow);
  auto url = shell::Url::parse(address);
  if (window && url) (void)window->navigate(*url);
}

// Turns the boot page into its missing-WSL notice by setting its fragment.
void show_missing_wsl_notice(const shell::AppHandle& app, const SupervisorSeams& seams) {
  if (!seams.sleep(kMissingWslNoticeDelay)) return;
  auto window = app.get_window(common::kMainWindow);
  if (!window) return;
  auto current = window->url();
  if (!current) return;
  auto url = shell::Url::parse(current.value());
  if (!url) return;
  url->set_hash("sin-wsl");
  (void)window->navigate(*url);
}

struct Watch {
  std::optional<SupervisorClock::time_point> down_since;
  std::optional<SupervisorClock::time_point> last_restart;
  std::uint32_t restarts = 0;
};

}  // namespace

platform::PortAnswer probe_port(std::uint16_t port) { return platform::probe_loopback_port(port, kProbeTimeout); }

std::string build_app_url(bool wsl) {
  return common::web_app_origin(wsl ? common::kWslUiPort : common::kNativeBackendPort);
}

std::string build_app_url() { return build_app_url(wsl_mode()); }

SupervisorSeams real_supervisor_seams(const shell::AppHandle& app) {
  SupervisorSeams seams;
  seams.wsl = wsl_mode();
  seams.now = [] { return SupervisorClock::now(); };
  StartedServices* started = &app.state<StartedServices>();
  // Once stop_services has begun the supervisor ends at its next pause.
  seams.sleep = [started](SupervisorClock::duration pause) {
    if (started->stopping()) return false;
    std::this_thread::sleep_for(pause);
    return !started->stopping();
  };
  seams.probe = probe_port;
  seams.start = [wsl = seams.wsl](const Service& service) { return start_service(service, wsl); };
  seams.has_wsl_ubuntu = [] { return has_wsl_ubuntu(); };
  return seams;
}

void supervise_services(shell::AppHandle app) { supervise_services(app, real_supervisor_seams(app)); }

void supervise_services(const shell::AppHandle& app, const SupervisorSeams& seams) {
  if (seams.wsl && !seams.has_wsl_ubuntu()) {
    show_missing_wsl_notice(app, seams);
    return;
  }
  const auto table = services_for(seams.wsl);
  auto& started = app.state<StartedServices>();
  // A service that will not start is started again by the rules below, and
  // the boot page waits for it meanwhile: its reason is said.
  auto launch = [&](const Service& service) {
    const auto launched = started.launch(std::string(service.name), [&] { return seams.start(service); });
    if (!launched && !started.stopping())
      common::report_dropped("the service " + std::string(service.name) + " did not start", launched.error());
  };
  const Service* page_service = nullptr;
  for (const auto& service : table)
    if (is_page_service(service, seams.wsl)) page_service = &service;

  // Whether "main" shows (or is loading) the web app, and whether it must be
  // sent there once the page service answers.
  bool on_web_app = false;
  bool reload_pending = false;
  auto show_web_app = [&] {
    navigate_main(app, build_app_url(seams.wsl));
    on_web_app = true;
    reload_pending = false;
  };
  // Another user holds the page service's port: the web app's address now
  // leads to them, so "main" leaves it for the boot page until ours answers.
  auto leave_foreign_web_app = [&] {
    if (on_web_app) navigate_main(app, shell::local_page_url("index.html"));
    on_web_app = false;
    reload_pending = true;
  };

  for (const auto& service : table) {
    if (seams.probe(service.port) != PortAnswer::Ours) launch(service);
  }

  const auto waiting_since = seams.now();
  bool all_up = false;
  while (true) {
    all_up = true;
    for (const auto& service : table) {
      if (seams.probe(service.port) != PortAnswer::Ours) {
        all_up = false;
        break;
      }
    }
    if (all_up || seams.now() - waiting_since >= kLongestWait) break;
    if (!seams.sleep(kWaitPause)) return;
  }
  // After the longest wait a closed port still gets the web app's address
  // (the window shows that it cannot be reached); another user's never does.
  if (!all_up && page_service && seams.probe(page_service->port) == PortAnswer::NotOurs)
    leave_foreign_web_app();
  else
    show_web_app();

  std::vector<Watch> watches(table.size());
  while (seams.sleep(kWatchdogPause)) {
    // Services that died are reaped now rather than lingering until exit.
    started.reap_ended();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Service& service = table[i];
      Watch& watch = watches[i];
      const PortAnswer answer = seams.probe(service.port);
      if (answer == PortAnswer::Ours) {
        watch.down_since.reset();
        watch.restarts = 0;
        if (reload_pending && &service == page_service) show_web_app();
        continue;
      }
      // Someone else's server counts as down: ours is restarted as the rules say.
      if (answer == PortAnswer::NotOurs && &service == page_service) leave_foreign_web_app();
      const auto now = seams.now();
      if (watch.last_restart && now - *watch.last_restart < kLeastTimeBetweenRestarts) continue;
      if (!watch.down_since) watch.down_since = now;
      if (now - *watch.down_since < kDowntimeBeforeRestart) continue;
      if (watch.restarts >= kMostRestarts) continue;
      ++watch.restarts;
      launch(service);
      watch.last_restart = now;
      watch.down_since.reset();
      if (&service == page_service) reload_pending = true;
    }
  }
}

}  // namespace tessellane_desktop::backend
