#include "capture/editors.h"

#include <algorithm>
#include <optional>

#include "capture/path_compare.h"
#include "common/init_script.h"
#include "common/names.h"
#include "common/local_navigation.h"

namespace tessellane_desktop::capture {

shell::LogicalSize editor_inner_size(const shell::Result<shell::Monitor>& monitor) {
  if (!monitor) return {1280, 800};
  const auto& m = monitor.value();
  const double scale = m.scale_factor;
  return {std::max(m.rect.size.width / scale * 0.86, 980.0), std::max(m.rect.size.height / scale * 0.86, 420.0)};
}

void open_editor(const shell::AppHandle& app, const std::filesystem::path& path) {
  auto& editors = app.state<Editors>();
  std::optional<std::string> open_label;
  {
    std::lock_guard lock(editors.mutex);
    for (const auto& [label, file] : editors.files) {
      if (same_path(file, path)) {
        open_label = label;
        break;
      }
    }
  }
  if (open_label) {
    // Only the focus: a minimised editor is not restored first. A window that
    // is gone leaves its entry behind and a new editor is opened.
    if (auto window = app.get_window(*open_label)) {
      (void)window->set_focus();
      return;
    }
  }

  const std::string label = std::string(common::kEditorWindowPrefix) + std::to_string(editors.next_label.fetch_add(1));
  const auto size = editor_inner_size(app.primary_monitor());
  {
    // In place before the build, so that the page's first capture_image finds it.
    std::lock_guard lock(editors.mutex);
    editors.files[label] = path;
  }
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
  if (!std::move(builder).build(app)) {
    std::lock_guard lock(editors.mutex);
    editors.files.erase(label);
  }
}

}  // namespace tessellane_desktop::capture
