#pragma once
// Permissions and capabilities: which window, showing which page, may call
// which command. The built-in manifest and capabilities are resolved into a
// map from command key to entries; a call is permitted when one entry of its
// key admits both the calling window and the calling page.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"

namespace tessellane_desktop::shell {

struct AclEntry {
  bool local = false;                // admits pages of the local origin
  std::string remote_pattern;        // otherwise: a URL pattern for remote pages
  std::vector<std::string> windows;  // shell-style patterns ("*" = any run), sorted, unique
};

class Acl {
 public:
  // Resolves capabilities (in the given order) against the permission manifests.
  static Result<Acl> resolve(const Json& app_manifest, const std::vector<Json>& capabilities);

  bool allows(std::string_view command_key, std::string_view window_label, std::string_view page_url) const;
  const std::map<std::string, std::vector<AclEntry>, std::less<>>& commands() const { return commands_; }

 private:
  std::map<std::string, std::vector<AclEntry>, std::less<>> commands_;
};

// "Command " + key + " not allowed by ACL"
std::string not_allowed_text(std::string_view command_key);

}  // namespace tessellane_desktop::shell
