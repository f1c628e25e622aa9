// The program's entry point: assembles the application on the desktop
// runtime, builds its configuration, and hands the main thread to the event
// loop for good.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "main/assemble.h"
#include "main/handlers.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/gtk/gtk_runtime.h"

namespace {

using tessellane_desktop::shell::ConfigContext;
using tessellane_desktop::shell::Result;

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

struct ConfigJob {
  std::optional<Result<ConfigContext>> result;
};

void* generate_config(void* raw) {
  auto* job = static_cast<ConfigJob*>(raw);
  job->result.emplace(tessellane_desktop::shell::generate_context());
  return nullptr;
}

// The permission data makes the context large, so it is assembled on a
// thread with a roomy stack rather than on the main thread.
ConfigContext generate_config_on_big_stack() {
  using tessellane_desktop::shell::fatal;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigStack);
  ConfigJob job;
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, generate_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  (void)pthread_setname_np(thread, "config");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    if (job.result) std::fprintf(stderr, "thread 'config' failed: %s\n", job.result->error().message.c_str());
    std::fprintf(stderr, "the generated configuration context failed during its creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.result).value();
}

}  // namespace

int main() {
  namespace app = tessellane_desktop::app;
  namespace shell = tessellane_desktop::shell;

  shell::AppBuilder builder = app::assemble_app(shell::make_gtk_runtime());
  ConfigContext context = generate_config_on_big_stack();
  auto built = std::move(builder).build(std::move(context));
  if (!built) shell::fatal("error while building Tessellane: " + built.error().message);
  built.value().run(app::handle_run_event);
}
