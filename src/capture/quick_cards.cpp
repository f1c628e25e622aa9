#include "capture/quick_cards.h"

#include "main/init_script.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::capture {

shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app) {
  shell::WebviewWindowBuilder builder("quick", "quick/quick.html");
  builder.title("Capturas \xC2\xB7 Tessellane")
      .inner_size(272, 180)
      .resizable(false)
      .visible(false)
      .transparent(true)
      .decorations(false)
      .always_on_top(true)
      .focused(false)
      .skip_taskbar(true)
      .shadow(false)
      // A small page that waits hidden most of the day: it runs in the main
      // window's web process rather than keeping one of its own.
      .share_web_process_with("main");
  app::with_init_script(builder);
  builder.on_navigation(guard_local_navigation);
  return std::move(builder).build(app);
}

bool guard_local_navigation(const shell::Url& url) {
  // The local pages' host names our pages only with our scheme.
  return url.scheme() == shell::kLocalScheme;
}

}  // namespace tessellane_desktop::capture
