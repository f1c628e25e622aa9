#pragma once
// The navigation handler of the quick and editor windows.
#include "shell/url.h"

namespace tessellane_desktop::common {

// Only our own pages: the shell's scheme, whatever its host (the local
// pages' host names our pages only with our scheme). Anything else simply
// does not happen: nothing is opened elsewhere.
bool guard_local_navigation(const shell::Url& url);

}  // namespace tessellane_desktop::common
