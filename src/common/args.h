#pragma once
// Reading a command's arguments. Each reader's error message is the complete
// text the call is rejected with, in the form pages already know:
// "invalid args `<key>` for command `<command>`: <reason>".
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/ipc.h"
#include "shell/json.h"
#include "shell/result.h"

namespace tessellane_desktop::common {

// The argument of window_attention: how many things wait for the user, and
// whether the window should ask for attention.
struct Attention {
  std::uint32_t count = 0;
  bool is_urgent = false;
};

// A JSON string member.
shell::Result<std::string> read_string_arg(const shell::Invoke& invoke, std::string_view key);
// Any JSON number member.
shell::Result<double> read_number_arg(const shell::Invoke& invoke, std::string_view key);
// An Attention member: {"count":u32,"isUrgent":bool} (other members ignored)
// or [count, isUrgent].
shell::Result<Attention> read_attention_arg(const shell::Invoke& invoke, std::string_view key);

// How the reasons name a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const shell::Json& value);

}  // namespace tessellane_desktop::common
