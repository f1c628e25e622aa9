#include "backend/supervisor.h"

#include <thread>
#include <vector>

#include "backend/mode.h"
#include "platform/port_probe.h"
#include "shell/url.h"

namespace tessellane_desktop::backend {
namespace {

// Points "main" at the web app; every failure is dropped.
void show_web_app(const shell::AppHandle& app, bool wsl) {
  auto window = app.get_window("main");
  auto url = shell::Url::parse(build_app_url(wsl));
  if (window && url) (void)window->navigate(*url);
}

// Turns the boot page into its missing-WSL notice by setting its fragment.
void show_missing_wsl_notice(const shell::AppHandle& app, const SupervisorSeams& seams) {
  if (!seams.sleep(kMissingWslNoticeDelay)) return;
  auto window = app.get_window("main");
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

bool probe_port(std::uint16_t port) { return platform::probe_loopback_port(port, kProbeTimeout); }

std::string build_app_url(bool wsl) {
  return wsl ? std::string("http://localhost:5180") : "http://localhost:" + std::to_string(4370);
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
  auto launch = [&](const Service& service) {
    (void)started.launch(std::string(service.name), [&] { return seams.start(service); });
  };

  for (const auto& service : table) {
    if (!seams.probe(service.port)) launch(service);
  }

  const auto waiting_since = seams.now();
  while (true) {
    bool all_up = true;
    for (const auto& service : table) {
      if (!seams.probe(service.port)) {
        all_up = false;
        break;
      }
    }
    if (all_up || seams.now() - waiting_since >= kLongestWait) break;
    if (!seams.sleep(kWaitPause)) return;
  }
  show_web_app(app, seams.wsl);

  std::vector<Watch> watches(table.size());
  bool reload_pending = false;
  while (seams.sleep(kWatchdogPause)) {
    // Services that died are reaped now rather than lingering until exit.
    started.reap_ended();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Service& service = table[i];
      Watch& watch = watches[i];
      if (seams.probe(service.port)) {
        watch.down_since.reset();
        watch.restarts = 0;
        if (reload_pending && is_page_service(service, seams.wsl)) {
          show_web_app(app, seams.wsl);
          reload_pending = false;
        }
        continue;
      }
      const auto now = seams.now();
      if (watch.last_restart && now - *watch.last_restart < kLeastTimeBetweenRestarts) continue;
      if (!watch.down_since) watch.down_since = now;
      if (now - *watch.down_since < kDowntimeBeforeRestart) continue;
      if (watch.restarts >= kMostRestarts) continue;
      ++watch.restarts;
      launch(service);
      watch.last_restart = now;
      watch.down_since.reset();
      if (is_page_service(service, seams.wsl)) reload_pending = true;
    }
  }
}

}  // namespace tessellane_desktop::backend
