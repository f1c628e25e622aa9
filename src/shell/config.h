#pragma once
// The configuration context the build step takes: identity, icon, embedded
// pages, permissions with the resolved capabilities, and the global page
// scripts. Assembled once from the built-in data.
#include <optional>
#include <string>
#include <vector>

#include "shell/acl.h"
#include "shell/embedded.h"
#include "shell/result.h"
#include "shell/tray.h"

namespace tessellane_desktop::shell {

struct Identity {
  std::string product_name;  // "Tessellane"
  std::string version;       // "0.1.0"
  std::string identifier;    // "dev.mirolde.tessellane"
  std::string package_name;  // "tessellane-desktop"
};

struct ConfigContext {
  Identity identity;
  std::optional<Icon> default_window_icon;
  const EmbeddedTable* assets = nullptr;
  Acl acl;
  bool global_script_api = true;
};

// Builds the context from config/ and icons/ as compiled into the program.
Result<ConfigContext> generate_context();

}  // namespace tessellane_desktop::shell
