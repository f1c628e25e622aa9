#pragma once
// The tray menu's capture entries.
#include "shell/app.h"

namespace tessellane_desktop::capture {

// "Mostrar cada captura" (check item "edit-each"): writes settings.json anew
// with the item's mark (set when it cannot be read). Nothing is written
// without a configuration folder; write errors are ignored.
void tray_edit_each(const shell::AppHandle& app);

// "Editar la última captura": opens the newest image of all screenshot
// folders in an editor; nothing when there is none.
void tray_edit_latest(const shell::AppHandle& app);

}  // namespace tessellane_desktop::capture
