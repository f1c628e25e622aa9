#pragma once
// Failures the program drops by its rules (a service that will not start, a
// folder it cannot read, a file it cannot write for a page that only hears
// "not done") are still said on standard error, so that what never happened
// has a reason somewhere. Each line once a run: a folder that stays
// unreadable is not said at every look.
#include <string_view>

#include "shell/result.h"

namespace tessellane_desktop::common {

// Says "<what>: <the error's message>" on standard error, unless the same
// line was said before in this run.
void report_dropped(std::string_view what, const shell::Error& error);

// Whether the failure is only that the thing is not there (ENOENT): a file
// that was never made, a screenshot the user deleted; such a failure is the
// rules' usual case rather than news.
bool is_missing(const shell::Error& error);

}  // namespace tessellane_desktop::common
