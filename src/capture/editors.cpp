/*
 * Keeps the map from editor window labels to capture files, and opens editor windows over it.
 * open_editor first looks for a live window on the same file and focuses it. Otherwise it draws a
 * fresh label, records the file under that label, then builds the window, and removes the record
 * if the build fails. Every Editors method locks the one mutex, so commands from different windows
 * can share the map.
 */
#include "capture/editors.h"

#include <algorithm>
#include <optional>

#include "capture/path_compare.h"
#include "common/init_script.h"
#include "common/names.h"
#include "common/report.h"
#include "common/local_navigation.h"

namespace tessellane_desktop::capture {

shell::LogicalSize editor_inner_size(const shell::Result<shell::Monitor>& monitor) {
  if (!monitor) return {1280, 800};
  const auto& m = monitor.value();
  const double scale = m.scale_factor;
  // Physical size divided by the scale factor gives logical pixels: 2560 x 1440 at scale 2 is 1280
  // x 720, and 86 % of that is about 1101 x 619, both above the minimums.
  return {std::max(m.rect.size.width / scale * 0.86, 980.0), std::max(m.rect.size.height / scale * 0.86, 420.0)};
}

std::string Editors::new_label() {
  // fetch_add returns the value before the increment, so the first call gives "capture-1" and
  // concurrent callers never share a number.
  return std::string(common::kEditorWindowPrefix) + std::to_string(next_label_.fetch_add(1));
}

void Editors::add(std::string label, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  files_[std::move(label)] = std::move(path);
}

std::optional<std::string> Editors::label_of(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  // A linear scan is used because the map is ordered by label, not by file.
  for (const auto& [label, file] : files_)
    if (same_path(file, path)) return label;
  return std::nullopt;
}

std::optional<std::filesystem::path> Editors::path_of(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(label);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void Editors::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (const auto it = files_.find(label); it != files_.end()) files_.erase(it);
}

std::size_t Editors::size() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

void open_editor(const shell::AppHandle& app, const std::filesystem::path& path) {
  auto& editors = app.state<Editors>();
  if (const auto open_label = editors.label_of(path)) {
    // Only the focus: a minimised editor is not restored first. A window that
    // is gone leaves its entry behind and a new editor is opened.
    if (auto window = app.get_window(*open_label)) {
      (void)window->set_focus();
      return;
    }
  }

  const std::string label = editors.new_label();
  const auto size = editor_inner_size(app.primary_monitor());
  // In place before the build, so that the page's first capture_image finds it.
  editors.add(label, path);
  shell::WebviewWindowBuilder builder(label, "editor/editor.html");
  builder.title("Captura \xC2\xB7 Tessellane")
      .inner_size(size.width, size.height)
      .min_inner_size(588, 420)
      .decorations(false)
      .shadow(true)
      .focused(true)
      .center();
  common::with_init_script(builder);
  builder.on_navigation(common::guard_local_navigation);
  if (auto built = std::move(builder).build(app); !built) {
    editors.forget(label);
    common::report_dropped("an editor was not opened", built.error());
  }
}

}  // namespace tessellane_desktop::capture
