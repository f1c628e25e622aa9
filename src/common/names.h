#pragma once
// The names the program's parts share with one another and with the pages:
// window labels, events to pages, and the tray icon with its menu entries.
// The permissions (config/) name the same windows.
#include <string_view>

namespace tessellane_desktop::common {

// --- windows -----------------------------------------------------------------
inline constexpr std::string_view kMainWindow = "main";
// The quick cards' window.
inline constexpr std::string_view kQuickWindow = "quick";
// An editor window's label is this prefix and a number: "capture-1".
inline constexpr std::string_view kEditorWindowPrefix = "capture-";

// --- events to pages -------------------------------------------------------------
// To the quick page: cards wait to be taken (quick_take).
inline constexpr std::string_view kQuickWakeEvent = "quick-wake";
// To every page: the main window was resized or gained or lost the focus.
inline constexpr std::string_view kWindowStateEvent = "window-state";

// --- the tray icon and its menu ------------------------------------------------------
inline constexpr std::string_view kMainTray = "main";
inline constexpr std::string_view kMenuShow = "show";
inline constexpr std::string_view kMenuEditLatest = "edit-latest";
// The check item "Mostrar cada captura".
inline constexpr std::string_view kMenuEditEach = "edit-each";
inline constexpr std::string_view kMenuQuit = "quit";

}  // namespace tessellane_desktop::common
