#pragma once
// The program's application before it is built: its plugins, command
// handler, managed states and hooks, in the order they must be registered.
#include <memory>

#include "shell/app.h"
#include "shell/runtime.h"

namespace tessellane_desktop::main {

// Plugins single-instance, opener, clipboard-manager, dialog and
// global-shortcut (no shortcut yet); dispatch_command; the Editors,
// QuickCards and StartedServices states, empty; set_up_app;
// handle_window_event.
shell::AppBuilder assemble_app(std::unique_ptr<shell::Runtime> runtime);

}  // namespace tessellane_desktop::main
