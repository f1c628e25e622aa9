// The built-in permissions: which window, on which page, may call which command.
#include <gtest/gtest.h>

#include <set>

#include "shell/acl.h"
#include "shell/config.h"
#include "shell/url.h"
#include "shell/url_pattern.h"

namespace shell = tessellane_desktop::shell;

namespace {

// The 21 command names in alphabetical order. The manifest test depends on this order: permission
// i must be "allow-" and permission i + 21 must be "deny-" for the same name.
const std::vector<std::string> kCommands = {
    "backend_mode_get", "backend_mode_set",  "capture_close",  "capture_copy",   "capture_image",
    "capture_save",     "open_external",     "quick_copy",     "quick_dismiss",  "quick_edit",
    "quick_layout",     "quick_save",        "quick_take",     "window_attention", "window_close",
    "window_get_state", "window_minimize",   "window_quit",    "window_show",    "window_start_dragging",
    "window_toggle_maximize"};

const std::set<std::string> kLocalPagesGrant = {
    "capture_close", "capture_copy", "capture_image", "capture_save", "quick_copy", "quick_dismiss",
    "quick_edit",    "quick_layout", "quick_save",    "quick_take",   "window_start_dragging", "window_toggle_maximize"};

// What the main window may call from the loopback origins on ports 5180 and 4370: 11 commands. On
// a local page, main gets this set and the local one together: 11 + 12 - 2 shared = 21, which is
// every command.
const std::set<std::string> kMainWindowGrant = {
    "backend_mode_get", "backend_mode_set", "open_external", "window_attention", "window_close", "window_get_state",
    "window_minimize",  "window_quit",      "window_show",   "window_start_dragging", "window_toggle_maximize"};

// Every command as a set. This is the expected grant for the main window on a local page.
std::set<std::string> all_commands() { return {kCommands.begin(), kCommands.end()}; }

// Resolved once and kept in a function-local static. A failing context throws its own message, so
// a broken built-in configuration shows why in the failing test.
const shell::Acl& builtin_acl() {
  static const shell::Acl acl = [] {
    auto context = shell::generate_context();
    if (!context) throw std::runtime_error(context.error().message);
    return context.value().acl;
  }();
  return acl;
}

// One row of the expectation table: a window label, the page it is on, and the exact commands that
// must be allowed. Every other name must be refused.
struct Caller {
  std::string label, url;
  std::set<std::string> allowed;
};

}  // namespace

TEST(ShellAcl, EveryCommandFromEveryKindOfCaller) {
  // "capture-3" matches the "capture-*" label, while a bare "capture" and the unknown "other" get
  // nothing. Port 3000 lies outside both granted origins.
  const std::vector<Caller> callers = {
      {"main", "tessellane://pages/index.html", all_commands()},
      {"main", "http://127.0.0.1:5180/x", kMainWindowGrant},
      {"main", "http://127.0.0.1:4370", kMainWindowGrant},
      // "localhost" may lead the engine to the IPv6 loopback, where anyone can listen.
      {"main", "http://localhost:5180", {}},
      {"main", "http://localhost:4370/", {}},
      {"main", "http://[::1]:4370/", {}},
      {"main", "http://127.0.0.1:3000", {}},
      {"quick", "tessellane://pages/quick/quick.html", kLocalPagesGrant},
      {"capture-3", "tessellane://pages/editor/editor.html", kLocalPagesGrant},
      {"capture", "tessellane://pages/editor/editor.html", {}},
      {"other", "tessellane://pages/index.html", {}},
  };
  std::vector<std::string> names = kCommands;
  // Names no capability grants: an unknown command, another case, a trailing space and a
  // plugin-style name. None is in any allowed set, so names are matched exactly.
  names.insert(names.end(), {"window_hide", "WINDOW_SHOW", "window_show ", "plugin:opener|open_url"});
  for (const auto& caller : callers) {
    for (const auto& name : names) {
      const bool expected = caller.allowed.count(name) > 0;
      EXPECT_EQ(builtin_acl().allows(name, caller.label, caller.url), expected)
          << name << " from " << caller.label << " on " << caller.url;
    }
  }
  // The refusal text copies the name verbatim, so the trailing space leaves two spaces before
  // "not".
  EXPECT_EQ(shell::not_allowed_text("WINDOW_SHOW"), "Command WINDOW_SHOW not allowed by ACL");
  EXPECT_EQ(shell::not_allowed_text("window_show "), "Command window_show  not allowed by ACL");
}

TEST(ShellAcl, PagesOutsideBothOriginsAreRefused) {
  const auto& acl = builtin_acl();
  for (const char* url : {"https://127.0.0.1:5180/", "http://127.0.0.1/", "http://127.0.0.1:51800/", "file:///tmp/x.html",
                          "tessellane://other/index.html", "about:blank", "", "not a url"})
    EXPECT_FALSE(acl.allows("window_show", "main", url)) << url;
  // Every path, query and fragment of the granted origins counts.
  EXPECT_TRUE(acl.allows("window_show", "main", "http://127.0.0.1:5180/a/b?c=d#e"));
  EXPECT_TRUE(acl.allows("window_show", "main", "http://127.0.0.1:4370/?x"));
}

// The resolved map holds one entry per command (21), and the built-in configuration denies none.
TEST(ShellAcl, ResolvedMapHasLocalPagesEntriesFirst) {
  const auto& map = builtin_acl().commands();
  ASSERT_EQ(map.size(), 21u);
  EXPECT_TRUE(builtin_acl().denied().empty());

  const auto& dragging = map.at("window_start_dragging");  // granted by both capabilities
  ASSERT_EQ(dragging.size(), 6u);
  EXPECT_TRUE(dragging[0].local);
  EXPECT_EQ(dragging[0].windows, (std::vector<std::string>{"capture-*", "main", "quick"}));
  EXPECT_TRUE(dragging[1].local);
  EXPECT_EQ(dragging[1].windows, (std::vector<std::string>{"main"}));
  std::vector<std::string> remotes;
  for (std::size_t i = 2; i < dragging.size(); ++i) remotes.push_back(dragging[i].remote_pattern);
  EXPECT_EQ(remotes, (std::vector<std::string>{"http://127.0.0.1:5180", "http://127.0.0.1:5180/*", "http://127.0.0.1:4370",
                                               "http://127.0.0.1:4370/*"}));
  // quick_take is granted only by the local-pages capability, so it has one entry. window_quit is
  // granted only by the main one, so it has 1 local + 4 remote = 5.
  EXPECT_EQ(map.at("quick_take").size(), 1u);
  EXPECT_EQ(map.at("window_quit").size(), 5u);
}

TEST(ShellAcl, ManifestHoldsAllowThenDenyForEachCommand) {
  auto context = shell::generate_context();
  ASSERT_TRUE(context);
  // Resolving a capability that uses every deny- permission shows each one names its command.
  std::vector<std::string> granted;
  // Permission ids use hyphens, so "window_show" becomes "deny-window-show".
  for (const auto& c : kCommands) {
    std::string id = c;
    std::replace(id.begin(), id.end(), '_', '-');
    granted.push_back("deny-" + id);
  }
  const shell::Json capability = {{"identifier", "all-denied"}, {"windows", {"main"}}, {"local", true},
                                  {"permissions", granted}};
  // The manifest itself comes from the built-in configuration files.
  const auto manifest = shell::Json::parse(std::string(
      reinterpret_cast<const char*>(tessellane_desktop::builtin::config_files().find("/app-permissions.json")->data.data()),
      tessellane_desktop::builtin::config_files().find("/app-permissions.json")->data.size()));
  // 42 = 21 allow entries followed by 21 deny entries.
  ASSERT_EQ(manifest["permissions"].size(), 42u);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    std::string id = kCommands[i];
    std::replace(id.begin(), id.end(), '_', '-');
    EXPECT_EQ(manifest["permissions"][i]["identifier"], "allow-" + id);
    EXPECT_EQ(manifest["permissions"][i + 21]["identifier"], "deny-" + id);
  }
  // With only deny permissions granted, resolving must succeed and list all 21 commands as denied.
  // The main window may then call nothing, even on a local page.
  auto denied = shell::Acl::resolve(manifest, {capability});
  ASSERT_TRUE(denied) << denied.error().message;
  EXPECT_EQ(denied.value().denied().size(), 21u);
  EXPECT_FALSE(denied.value().allows("window_show", "main", "tessellane://pages/index.html"));
}

TEST(ShellAcl, MalformedDataIsAnError) {
  const shell::Json manifest = {{"permissions", {{{"identifier", "allow-x"}, {"commands", {{"allow", {"x"}}}}}}}};
  // Builds a valid capability and lays the patch over it with merge_patch. Each case below
  // therefore changes one field of an otherwise good capability.
  const auto cap = [](shell::Json patch) {
    shell::Json c = {{"identifier", "c"}, {"windows", {"main"}}, {"local", true}, {"permissions", {"allow-x"}}};
    if (patch.is_object()) c.merge_patch(patch);
    return c;
  };
  // The unpatched capability resolves, so each failure below comes from its single change. The
  // changes are an unknown permission, an empty window list, a URL without a scheme, a path with
  // ":id", and a manifest without permissions.
  EXPECT_TRUE(shell::Acl::resolve(manifest, {cap({})}));
  EXPECT_FALSE(shell::Acl::resolve(manifest, {cap({{"permissions", {"allow-y"}}})}));
  EXPECT_FALSE(shell::Acl::resolve(manifest, {cap({{"windows", shell::Json::array()}})}));
  EXPECT_FALSE(shell::Acl::resolve(manifest, {cap({{"remote", {{"urls", {"localhost:5180"}}}}})}));
  EXPECT_FALSE(shell::Acl::resolve(manifest, {cap({{"remote", {{"urls", {"http://localhost/:id"}}}}})}));
  EXPECT_FALSE(shell::Acl::resolve(shell::Json::object(), {cap({})}));
}

TEST(ShellUrlPattern, MatchesAsTheStandardSays) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  // A pattern with a path must match that path exactly. "*." needs at least one label in front of
  // the rest of the host.
  const Case cases[] = {
      {"http://localhost:5180", "http://localhost:5180/", true},
      {"http://localhost:5180", "http://localhost:5180/any/path?q#h", true},  // later parts match anything
      {"http://localhost:5180", "http://user:pw@localhost:5180/", true},
      {"http://localhost:5180", "https://localhost:5180/", false},
      {"http://localhost:5180", "http://localhost:5181/", false},
      {"http://localhost:5180", "http://localhost/", false},
      {"http://localhost:5180", "http://127.0.0.1:5180/", false},
      {"http://localhost:5180/*", "http://localhost:5180/", true},
      {"http://localhost:5180/*", "http://localhost:5180/x/y", true},
      {"http://localhost/x", "http://localhost:80/x", true},  // default port
      {"http://localhost/x", "http://localhost/x/", false},
      {"http://localhost:5180?q", "http://localhost:5180/?q", true},  // a search given: the path becomes "/"
      {"http://localhost:5180?q", "http://localhost:5180/a?q", false},
      {"http://localhost:5180#h", "http://localhost:5180/#h", true},
      {"http://localhost:5180#h", "http://localhost:5180/?s#h", false},
      {"http://*.example.com/*", "http://a.b.example.com/c", true},
      {"http://*.example.com/*", "http://example.com/c", false},
  };
  for (const auto& c : cases) {
    auto pattern = shell::UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    auto url = shell::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern.value().matches(*url), c.match) << c.pattern << " vs " << c.url;
  }
}
