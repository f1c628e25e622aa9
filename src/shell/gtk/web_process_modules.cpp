// The web process's half of the page bridge travels inside the program and
// is laid out for WebKit, which loads every module of one folder into each
// web process, in a folder of the user's private runtime folder named after
// the module's content: several builds of the program may run side by side,
// and nobody else can put a module there.
#include <cstdio>

#include "platform/env.h"
#include "platform/files.h"
#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::builtin {
// The page bridge module (gtk/web_process/page_bridge.cpp), built for this program.
const shell::EmbeddedTable& web_process_modules();
}  // namespace tessellane_desktop::builtin

namespace tessellane_desktop::shell::gtk {
namespace {

std::uint64_t fnv1a(std::span<const unsigned char> bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// Writes the module once into the claimed folder; a copy already in place is
// kept when it is whole.
Result<void> lay_out(const std::filesystem::path& folder, std::string_view name, std::span<const unsigned char> bytes) {
  const auto file = folder / name;
  if (const auto present = platform::read_file(file, bytes.size(), platform::Links::Refuse);
      present && std::equal(present->begin(), present->end(), bytes.begin(), bytes.end()))
    return success();
  return platform::replace_file(file, bytes);
}

}  // namespace

Result<void> install_web_process_modules(WebKitWebContext* context) {
  const auto runtime_folder = platform::private_runtime_folder();
  if (!runtime_folder) return runtime_folder.error();
  const auto& modules = builtin::web_process_modules();
  std::uint64_t hash = 0;
  for (const auto& module : modules.files) hash ^= fnv1a(module.data);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const auto folder = *runtime_folder / ("tessellane-desktop-web-process-" + std::string(hex));
  if (auto claimed = platform::claim_private_folder(folder); !claimed) return claimed;
  for (const auto& module : modules.files) {
    if (auto laid = lay_out(folder, module.key.substr(1), module.data); !laid) return laid;
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  return success();
}

}  // namespace tessellane_desktop::shell::gtk
