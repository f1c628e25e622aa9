#pragma once
// The answer of the commands that copy or save a capture.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/ipc.h"

namespace tessellane_desktop::capture {

struct SaveResult {
  bool ok = false;
  std::optional<std::filesystem::path> path;  // the file written, after a save
};

// Compact JSON with the keys in this order: {"ok":false}, {"ok":true} or
// {"ok":true,"path":"..."}; the path escaped by the JSON rules, bytes that
// are not valid UTF-8 shown as U+FFFD.
std::string serialize_save_result(const SaveResult& result);

// Settles a copy or save command with its result.
void answer_save_result(const shell::Invoke& invoke, const SaveResult& result);

}  // namespace tessellane_desktop::capture
