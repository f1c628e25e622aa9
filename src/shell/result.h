#pragma once
// The framework's results are the platform layer's: one result type from the
// platform layer up (platform/result.h).
#include "platform/result.h"

namespace tessellane_desktop::shell {

using platform::Error;
using platform::fail;
using platform::Result;
using platform::success;

}  // namespace tessellane_desktop::shell
