#pragma once
// Editor windows: one capture file each, labelled "capture-" and a number.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace tessellane_desktop::capture {

// Managed state: which file each editor window shows, by the window's label.
// An entry goes when its window is closed through capture_close or its build
// fails; an editor closed by the system keeps its entry for the rest of the
// run. Any thread may call it; every method takes its one lock once.
class Editors {
 public:
  // A new editor's label: "capture-" and the counter's next number, from 1;
  // every window build takes one, whether or not the build succeeds.
  std::string new_label();
  void add(std::string label, std::filesystem::path path);
  // The label of an editor that shows `path` (compared component by component).
  std::optional<std::string> label_of(const std::filesystem::path& path) const;
  std::optional<std::filesystem::path> path_of(std::string_view label) const;
  void forget(std::string_view label);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path, std::less<>> files_;
  std::atomic<std::uint64_t> next_label_{1};
};

// Starting inner size of a new editor in logical pixels: 86 % of the primary
// monitor's whole logical size, at least 980 x 420; 1280 x 800 without a monitor.
shell::LogicalSize editor_inner_size(const shell::Result<shell::Monitor>& monitor);

// Gives the focus to the editor window that already shows `path` (compared
// component by component), or opens a new one for it. Failures are dropped.
void open_editor(const shell::AppHandle& app, const std::filesystem::path& path);

}  // namespace tessellane_desktop::capture
