// The framework's plugins: single instance, opener, clipboard, dialog and
// global shortcut. Their operations live on AppHandle; here they install
// their handlers and page scripts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/assets.h"
#include "shell/embedded.h"

namespace tessellane_desktop::shell {

namespace {

std::vector<std::string> page_script(std::string_view key) { return {embedded_text(builtin::page_scripts(), key)}; }

}  // namespace

namespace plugins {

struct Access {
  static AppCore& core(const AppHandle& app) { return *app.core_; }
};

Plugin single_instance(SecondInstanceHandler on_second_start) {
  return {"single-instance", {}, [on_second_start](const AppHandle& app) -> Result<void> {
            Access::core(app).second_instance_handler = on_second_start;
            const auto first = Access::core(app).runtime().acquire_single_instance();
            if (!first) return first.error();
            if (!first.value()) {
              // The running instance has our arguments (or could not be reached): leave.
              std::fflush(nullptr);
              std::_Exit(0);
            }
            return success();
          }};
}

Plugin opener() { return {"opener", page_script("/shell/plugin_opener.js"), {}}; }

// The clipboard and the global shortcut do nothing on a page.
Plugin clipboard_manager() { return {"clipboard-manager", {}, {}}; }

Plugin dialog() { return {"dialog", page_script("/shell/plugin_dialog.js"), {}}; }

Plugin global_shortcut(ShortcutHandler handler) {
  return {"global-shortcut", {},
          [handler](const AppHandle& app) -> Result<void> {
            Access::core(app).shortcut_handler = handler;
            return success();
          }};
}

}  // namespace plugins

std::vector<std::string> global_page_scripts(const std::vector<Plugin>& plugins) {
  std::vector<const Plugin*> ordered;
  for (const auto& plugin : plugins) ordered.push_back(&plugin);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Plugin* a, const Plugin* b) { return a->name < b->name; });
  std::vector<std::string> scripts;
  for (const Plugin* plugin : ordered)
    for (const auto& script : plugin->page_scripts) scripts.push_back(script);
  return scripts;
}

}  // namespace tessellane_desktop::shell
