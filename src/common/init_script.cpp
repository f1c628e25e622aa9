#include "common/init_script.h"

#include <string>

#include "shell/app.h"
#include "shell/embedded.h"

namespace tessellane_desktop::common {

std::string_view init_script_source() {
  static const std::string_view source = [] {
    const shell::EmbeddedFile* file = builtin::page_scripts().find("/common/init_script.js");
    if (file == nullptr) shell::fatal("the init script is missing from the program");
    return std::string_view(reinterpret_cast<const char*>(file->data.data()), file->data.size());
  }();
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
