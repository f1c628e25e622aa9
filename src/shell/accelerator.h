#pragma once
// Shortcut texts such as "ctrl+alt+w" or "CmdOrCtrl+Shift+F5".
#include <string_view>

#include "shell/result.h"
#include "shell/runtime.h"

namespace tessellane_desktop::shell {

// Modifiers (ctrl/control, alt/option, shift, super/meta/cmd/command,
// cmdorctrl), then exactly one key: a letter, a digit, f1-f24 or a named key
// (space, enter, tab, escape, backspace, delete, insert, home, end, pageup,
// pagedown, up, down, left, right, plus a few punctuation names). Letter case
// and spaces around the parts do not matter.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tessellane_desktop::shell
