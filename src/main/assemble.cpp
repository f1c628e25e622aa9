#include "main/assemble.h"

#include <utility>

#include "main/dispatch.h"
#include "main/handlers.h"
#include "main/setup.h"

#if __has_include("capture/editors.h") && __has_include("capture/quick_cards.h")
#include "capture/editors.h"
#include "capture/quick_cards.h"
#define TESS_HAVE_CAPTURE_STATES 1
#endif
#if __has_include("backend/services.cpp")
#include "backend/services.h"
#define TESS_HAVE_BACKEND_SERVICES 1
#endif

namespace tessellane_desktop::app {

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
#ifdef TESS_HAVE_CAPTURE_STATES
  builder.manage<capture::Editors>().manage<capture::QuickCards>();
#endif
#ifdef TESS_HAVE_BACKEND_SERVICES
  builder.manage<backend::StartedServices>();
#endif
  builder.setup([](const shell::AppHandle& app) { return set_up_app(app); })
      .on_window_event(handle_window_event);
  return builder;
}

}  // namespace tessellane_desktop::app
