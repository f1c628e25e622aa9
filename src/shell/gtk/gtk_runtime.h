#pragma once
// The desktop runtime on GTK 3 + WebKitGTK. This header carries no GTK type so
// that the program's entry point can create the runtime without seeing GTK.
#include <memory>

#include "shell/runtime.h"

namespace tessellane_desktop::shell {

std::unique_ptr<Runtime> make_gtk_runtime();

}  // namespace tessellane_desktop::shell
