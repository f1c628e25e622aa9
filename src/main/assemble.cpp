#include "main/assemble.h"

#include <utility>

#include "backend/services.h"
#include "capture/editors.h"
#include "capture/quick_cards.h"
#include "main/dispatch.h"
#include "main/handlers.h"
#include "main/setup.h"

namespace tessellane_desktop::main {

shell::AppBuilder assemble_app(std::unique_ptr<shell::Runtime> runtime) {
  shell::AppBuilder builder(std::move(runtime));
  // The single-instance check runs first when the plugins are initialised,
  // so a second start hands over before anything else exists.
  builder.plugin(shell::plugins::single_instance(handle_second_instance))
      .plugin(shell::plugins::opener())
      .plugin(shell::plugins::clipboard_manager())
      .plugin(shell::plugins::dialog())
      .plugin(shell::plugins::global_shortcut(toggle_main_window));
  builder.invoke_handler(dispatch_command);
  builder.manage<capture::Editors>().manage<capture::QuickCards>().manage<backend::StartedServices>();
  builder.setup([](const shell::AppHandle& app) { return set_up_app(app); })
      .on_window_event(handle_window_event);
  return builder;
}

}  // namespace tessellane_desktop::main
