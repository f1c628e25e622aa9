#pragma once
// Permissions and capabilities: which window, showing which page, may call
// which command. The built-in manifest and capabilities are resolved into a
// map from command key to entries; a call is permitted when one entry of its
// key admits both the calling window and the calling page.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"
#include "shell/url_pattern.h"

namespace tessellane_desktop::shell {

struct AclEntry {
  bool local = false;                // admits pages of the local origin
  std::string remote_pattern;        // otherwise: a URL pattern for remote pages
  std::optional<UrlPattern> remote;  // ... and its parsed form
  std::vector<std::string> windows;  // shell-style patterns ("*" = any run), sorted, unique
};

using AclMap = std::map<std::string, std::vector<AclEntry>, std::less<>>;

class Acl {
 public:
  // Resolves capabilities (in the given order) against the permission manifest.
  //   manifest:   {"permissions": [{"identifier", "commands": {"allow": [...], "deny": [...]}}]}
  //   capability: {"identifier", "windows": [...], "local": bool,
  //                "remote": {"urls": [...]}, "permissions": [...]}
  // "core:default" names the framework's core set, whose event listening
  // lives in the page API itself, so it adds no command. Unknown permissions
  // and malformed patterns are errors.
  static Result<Acl> resolve(const Json& app_manifest, const std::vector<Json>& capabilities);

  bool allows(std::string_view command_key, std::string_view window_label, std::string_view page_url) const;
  const AclMap& commands() const { return commands_; }
  const AclMap& denied() const { return denied_; }

 private:
  AclMap commands_;
  AclMap denied_;
};

// "Command " + key + " not allowed by ACL"
std::string not_allowed_text(std::string_view command_key);

}  // namespace tessellane_desktop::shell
