// The program's entry point: assembles the application on the desktop
// runtime, builds its configuration, and hands the main thread to the event
// loop for good.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "main/assemble.h"
#include "main/handlers.h"
#include "platform/threads.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/gtk/gtk_runtime.h"

namespace {

using tessellane_desktop::shell::ConfigContext;
using tessellane_desktop::shell::Result;

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// The permission data makes the context large, so it is assembled on a
// thread with a roomy stack rather than on the main thread.
ConfigContext generate_config_on_big_stack() {
  std::optional<Result<ConfigContext>> result;
  if (auto ran = tessellane_desktop::platform::run_on_thread_with_stack(
          "config", kConfigStack, [&] { result.emplace(tessellane_desktop::shell::generate_context()); });
      !ran)
    tessellane_desktop::shell::fatal("unable to create thread with 8MiB stack: " + ran.error().code.message());
  if (!result || !result->ok()) {
    if (result) std::fprintf(stderr, "thread 'config' failed: %s\n", result->error().message.c_str());
    std::fprintf(stderr, "the generated configuration context failed during its creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*result).value();
}

}  // namespace

int main() {
  namespace program = tessellane_desktop::main;
  namespace shell = tessellane_desktop::shell;

  shell::AppBuilder builder = program::assemble_app(shell::make_gtk_runtime());
  ConfigContext context = generate_config_on_big_stack();
  auto built = std::move(builder).build(std::move(context));
  if (!built) shell::fatal("error while building Tessellane: " + built.error().message);
  built.value().run(program::handle_run_event);
}
