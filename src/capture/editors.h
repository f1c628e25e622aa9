#pragma once
// Editor windows: one capture file each, labelled "capture-" and a number.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shell/app.h"

namespace tessellane_desktop::capture {

// Managed state: which file each editor window shows. An entry goes when its
// window is closed through capture_close or its build fails; an editor closed
// by the system keeps its entry for the rest of the run.
struct Editors {
  std::mutex mutex;
  std::unordered_map<std::string, std::filesystem::path> files;  // label -> capture file
  // The editor-label counter: every window build takes a number, from 1,
  // whether or not the build succeeds.
  std::atomic<std::uint64_t> next_label{1};
};

// Starting inner size of a new editor in logical pixels: 86 % of the primary
// monitor's whole logical size, at least 980 x 420; 1280 x 800 without a monitor.
shell::LogicalSize editor_inner_size(const shell::Result<shell::Monitor>& monitor);

// Gives the focus to the editor window that already shows `path` (compared
// component by component), or opens a new one for it. Failures are dropped.
void open_editor(const shell::AppHandle& app, const std::filesystem::path& path);

}  // namespace tessellane_desktop::capture
