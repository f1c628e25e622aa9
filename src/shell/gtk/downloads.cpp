// Downloads: no file is written on a page's say alone. A download goes ahead
// only when the user's own input started it in the window's top document,
// and then only where the user chooses in a save dialog; every other one
// (started by a script alone, by a frame, or by a response a frame loaded)
// is cancelled before anything is written.
//
// WebKit says whether a navigation came from the user's input, and whether a
// response is the top document's, but not which frame asked for a download
// link's target. So a download is allowed for an address whose navigation,
// among the window's latest, the user started (a link with a download
// attribute, or a top-document response WebKit would save), and frames'
// download links are kept from starting one at all by a script of their own.
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

constexpr std::size_t kNavigationsKept = 16;

bool started_by_user(const WebviewWindow& w, std::string_view uri) {
  // The latest navigation to that address decides.
  for (auto it = w.recent_navigations.rbegin(); it != w.recent_navigations.rend(); ++it)
    if (it->uri == uri) return it->user_gesture;
  return false;
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return false;
  while (g_ascii_isspace(*disposition)) ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", std::strlen("attachment")) == 0;
}

// Takes the allowance for one download of `uri`.
bool take_allowance(WebviewWindow& w, std::string_view uri) {
  if (const auto it = std::find(w.allowed_downloads.begin(), w.allowed_downloads.end(), uri);
      it != w.allowed_downloads.end()) {
    w.allowed_downloads.erase(it);
    return true;
  }
  for (auto it = w.recent_navigations.rbegin(); it != w.recent_navigations.rend(); ++it) {
    if (it->uri != uri) continue;
    if (!it->user_gesture) return false;
    w.recent_navigations.erase(std::next(it).base());
    return true;
  }
  return false;
}

// The file name the page suggests, without any folder in it.
std::string file_name_of(const char* suggested) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "descarga");
  std::string name = base;
  g_free(base);
  if (name == "." || name == "/" || name == "..") name = "descarga";
  return name;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  SaveDialogOptions options;
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) options.start_folder = folder;
  options.file_name = file_name_of(suggested);
  if (WebviewWindow* w = runtime->find_window(webkit_download_get_web_view(download))) options.owner_label = w->label;
  g_object_ref(download);
  open_save_dialog(*runtime, options, [download](std::optional<std::filesystem::path> chosen) {
    if (chosen) {
      // The dialog has asked before replacing a file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, chosen->c_str());
    } else {
      webkit_download_cancel(download);
    }
    g_object_unref(download);
  });
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  WebviewWindow* w = runtime->find_window(webkit_download_get_web_view(download));
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!w || !uri || !take_allowance(*w, uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), runtime);
}

// In every frame but the top one, in a script world of its own that page
// script cannot reach: a click on a download link does not follow it.
constexpr const char* kFrameGuardWorld = "tessellane-download-guard";
constexpr const char* kFrameGuardScript = R"JS((function () {
  if (window.top === window) return;
  window.addEventListener('click', function (event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) {
        if (node.hasAttribute('download')) event.preventDefault();
        return;
      }
    }
  }, true);
})();)JS";

}  // namespace

void note_navigation(WebviewWindow& w, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return;
  w.recent_navigations.push_back({uri, webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (w.recent_navigations.size() > kNavigationsKept) w.recent_navigations.pop_front();
}

bool decide_download_response(WebviewWindow& w, WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(decision) && !is_attachment(response)) return FALSE;
  // WebKit would save it rather than show it.
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  if (uri && webkit_response_policy_decision_is_main_frame_main_resource(decision) && started_by_user(w, uri)) {
    w.allowed_downloads.emplace_back(uri);
    if (w.allowed_downloads.size() > kNavigationsKept) w.allowed_downloads.erase(w.allowed_downloads.begin());
    webkit_policy_decision_download(policy);
  } else {
    webkit_policy_decision_ignore(policy);
  }
  return TRUE;
}

void guard_downloads(GtkRuntime& runtime, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &runtime);
}

void add_frame_download_guard(WebKitUserContentManager* content) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kFrameGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFrameGuardWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace tessellane_desktop::shell::gtk
