#pragma once
// Installs the page bridge (init_script.js) in a window: main frame only,
// after the scripts already on the builder, before the page's own scripts.
#include <string_view>

#include "shell/window.h"

namespace tessellane_desktop::common {

// The script's text as compiled into the program.
std::string_view init_script_source();

// For the main window's builder.
shell::WebviewWindowBuilder& add_init_script(shell::WebviewWindowBuilder& builder);
// For the quick and editor windows' builders.
shell::WebviewWindowBuilder& with_init_script(shell::WebviewWindowBuilder& builder);

}  // namespace tessellane_desktop::common
