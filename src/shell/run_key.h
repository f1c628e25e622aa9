#pragma once
// The per-run key every command call from a page must present.
#include <string>

namespace tessellane_desktop::shell {

// 16 bytes from the system's random source, as 32 lowercase hex digits.
// A system without a random source is a fatal error.
std::string generate_run_key();

}  // namespace tessellane_desktop::shell
