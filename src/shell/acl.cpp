/*
 * Resolves the permission manifest and the capability list into two maps keyed by command: one of
 * grants and one of denials. Each entry carries the capability's window patterns and either a
 * local-origin flag or a parsed remote URL pattern. A call is checked by parsing the page URL,
 * deciding whether it is the local origin, and matching entries of the command's key. Any matching
 * denial outweighs every grant.
 */
#include "shell/acl.h"

#include <fnmatch.h>

#include <algorithm>

#include "shell/local_origin.h"
#include "shell/url.h"

namespace tessellane_desktop::shell {

namespace {

// The allow and deny command lists of one manifest permission.
struct Permission {
  std::vector<std::string> allow, deny;
};

// A missing (null) field is an empty list. A non-list, or a list with any non-string item, is an
// error naming `what`.
Result<std::vector<std::string>> string_list(const Json& value, std::string_view what) {
  if (value.is_null()) return std::vector<std::string>{};
  if (!value.is_array()) return fail(std::string(what) + " must be a list");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return fail(std::string(what) + " must hold strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Maps each permission identifier to its lists. A missing "commands", "allow" or "deny" gives
// empty lists, and an identifier given twice fails the whole manifest.
Result<std::map<std::string, Permission, std::less<>>> read_manifest(const Json& manifest) {
  std::map<std::string, Permission, std::less<>> out;
  if (!manifest.is_object() || !manifest.contains("permissions") || !manifest["permissions"].is_array())
    return fail("the permission manifest has no list of permissions");
  for (const auto& item : manifest["permissions"]) {
    if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
      return fail("a permission without identifier");
    const auto id = item["identifier"].get<std::string>();
    const Json commands = item.value("commands", Json::object());
    auto allow = string_list(commands.value("allow", Json()), "allow of " + id);
    if (!allow) return allow.error();
    auto deny = string_list(commands.value("deny", Json()), "deny of " + id);
    if (!deny) return deny.error();
    if (!out.emplace(id, Permission{std::move(allow.value()), std::move(deny.value())}).second)
      return fail("permission " + id + " is listed twice");
  }
  return out;
}

bool is_local(const Url& page) { return page.scheme() == kLocalScheme && page.hostname() == kLocalHost; }

// Uses fnmatch without flags, so '*' and '?' also match '/' and a leading '.'.
bool window_matches(const std::vector<std::string>& patterns, std::string_view label) {
  const std::string text(label);
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return fnmatch(p.c_str(), text.c_str(), 0) == 0; });
}

// The window must match first. A local entry then asks only whether the page is local, and a
// remote entry needs a parsed page that its pattern matches.
bool entry_matches(const AclEntry& entry, std::string_view label, bool local, const std::optional<Url>& page) {
  if (!window_matches(entry.windows, label)) return false;
  if (entry.local) return local;
  return page && entry.remote && entry.remote->matches(*page);
}

// A command with no key in the map matches nothing.
bool any_entry(const AclMap& map, std::string_view key, std::string_view label, bool local,
               const std::optional<Url>& page) {
  const auto it = map.find(key);
  if (it == map.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const AclEntry& e) { return entry_matches(e, label, local, page); });
}

}  // namespace

Result<Acl> Acl::resolve(const Json& app_manifest, const std::vector<Json>& capabilities) {
  auto permissions = read_manifest(app_manifest);
  if (!permissions) return permissions.error();

  Acl acl;
  for (const auto& capability : capabilities) {
    if (!capability.is_object()) return fail("a capability must be an object");
    // "(unnamed)" only appears in messages.
    const std::string name = capability.value("identifier", std::string("(unnamed)"));
    auto windows = string_list(capability.value("windows", Json()), "windows of capability " + name);
    if (!windows) return windows.error();
    // Sorting and dropping duplicates keeps each entry's windows sorted and unique: ["main", "*",
    // "main"] becomes ["*", "main"]. An empty list is refused rather than matching no window.
    std::sort(windows.value().begin(), windows.value().end());
    windows.value().erase(std::unique(windows.value().begin(), windows.value().end()), windows.value().end());
    if (windows.value().empty()) return fail("capability " + name + " names no window");
    const bool local = capability.value("local", false);

    std::vector<UrlPattern> remotes;
    // A missing "remote" or "urls" gives no remote patterns. A pattern that fails to parse fails
    // the whole resolve.
    auto urls = string_list(capability.value("remote", Json::object()).value("urls", Json()), "remote urls of " + name);
    if (!urls) return urls.error();
    for (const auto& url : urls.value()) {
      auto pattern = UrlPattern::parse(url);
      if (!pattern) return fail("capability " + name + ": " + pattern.error().message);
      remotes.push_back(std::move(pattern.value()));
    }

    auto granted = string_list(capability.value("permissions", Json()), "permissions of " + name);
    if (!granted) return granted.error();
    // Adds one entry if the capability is local, plus one per remote pattern, all with this
    // capability's windows. Entries from different capabilities pile up under the same command. A
    // capability with neither origin still creates the key, with no entries.
    auto add = [&](AclMap& map, const std::string& command) {
      auto& entries = map[command];
      if (local) entries.push_back({true, "", std::nullopt, windows.value()});
      for (const auto& remote : remotes) entries.push_back({false, remote.text(), remote, windows.value()});
    };
    for (const auto& id : granted.value()) {
      if (id == "core:default") continue;  // events are listened to inside the page
      const auto it = permissions.value().find(id);
      if (it == permissions.value().end()) return fail("capability " + name + ": unknown permission " + id);
      for (const auto& command : it->second.allow) add(acl.commands_, command);
      // Deny lists land in denied_ with this capability's windows and origins. There they block
      // the command even where another capability grants it.
      for (const auto& command : it->second.deny) add(acl.denied_, command);
    }
  }
  return acl;
}

bool Acl::allows(std::string_view command_key, std::string_view window_label, std::string_view page_url) const {
  const auto page = Url::parse(page_url);
  // A page URL that does not parse is neither local nor matched by any remote pattern, so every
  // command is refused for it.
  const bool local = page && is_local(*page);
  if (any_entry(denied_, command_key, window_label, local, page)) return false;
  // Denials are looked up first. A call is allowed only if no denial matches and some grant does.
  return any_entry(commands_, command_key, window_label, local, page);
}

std::string not_allowed_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

}  // namespace tessellane_desktop::shell
