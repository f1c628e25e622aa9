#include "capture/tray_entries.h"

#include "capture/editors.h"
#include "capture/images.h"
#include "capture/screenshot_folders.h"
#include "capture/settings.h"
#include "common/names.h"
#include "common/report.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {

void tray_edit_each(const shell::AppHandle& app) {
  // The menu has flipped the mark already: it is the new state.
  const bool state = app.menu_item_checked(common::kMenuEditEach).value_or(true);
  const auto path = locate_settings_file(app);
  if (!path) return;
  // The program's own folder and file: only this user reads them (a file
  // the user links in from elsewhere keeps its own permissions).
  auto written = platform::create_folders(path->parent_path(), platform::Access::OwnerOnly);
  const std::string text = settings_text(state);
  if (written)
    written = platform::replace_file_through_links(*path, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  if (!written) common::report_dropped("the capture setting was not saved", written.error());
}

void tray_edit_latest(const shell::AppHandle& app) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& folder : find_screenshot_folders()) {
    auto images = list_images(folder);
    candidates.insert(candidates.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
  }
  if (auto newest = pick_newest_file(candidates)) open_editor(app, *newest);
}

}  // namespace tessellane_desktop::capture
