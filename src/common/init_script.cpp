#include "common/init_script.h"

#include <string>

#include "shell/assets.h"
#include "shell/embedded.h"

namespace tessellane_desktop::common {

std::string_view init_script_source() {
  static const std::string source = shell::embedded_text(builtin::page_scripts(), "/common/init_script.js");
  return source;
}

shell::WebviewWindowBuilder& add_init_script(shell::WebviewWindowBuilder& builder) {
  return builder.initialization_script(std::string(init_script_source()), /*main_frame_only=*/true);
}

// Our windows carry their webview in the window builder itself, so taking
// the webview part out and putting it back is the same step.
shell::WebviewWindowBuilder& with_init_script(shell::WebviewWindowBuilder& builder) {
  return add_init_script(builder);
}

}  // namespace tessellane_desktop::common
