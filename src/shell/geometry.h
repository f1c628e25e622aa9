#pragma once
#include <cstdint>

namespace tessellane_desktop::shell {

struct LogicalSize {
  double width = 0, height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
};

// A display: its whole rectangle and its work area (without panels and docks)
// in physical pixels, and its scale factor (physical pixels per logical pixel).
struct Monitor {
  PhysicalRect rect;
  PhysicalRect work_area;
  double scale_factor = 1.0;
};

}  // namespace tessellane_desktop::shell
