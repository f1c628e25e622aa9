#include "common/web_app.h"

namespace tessellane_desktop::common {

std::string web_app_origin(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace tessellane_desktop::common
