#pragma once
// Tray icon and its menu.
#include <cstdint>
#include <string>
#include <vector>

namespace tessellane_desktop::shell {

struct MenuEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;  // separators get a made-up id
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  std::string id;  // the tray icon's id
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// PNG bytes of an icon and its size.
struct Icon {
  std::vector<unsigned char> png;
  std::uint32_t width = 0, height = 0;
};

// What the runtime needs to put an icon in the notification area.
struct TrayConfig {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;  // a right click always opens the menu
};

}  // namespace tessellane_desktop::shell
