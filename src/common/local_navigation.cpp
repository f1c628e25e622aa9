/*
 * Allows a navigation exactly when the URL uses the shell's local scheme.
 */
#include "common/local_navigation.h"

#include "shell/local_origin.h"

namespace tessellane_desktop::common {

bool guard_local_navigation(const shell::Url& url) { return url.scheme() == shell::kLocalScheme; }

}  // namespace tessellane_desktop::common
