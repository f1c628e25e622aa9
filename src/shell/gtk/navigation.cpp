// Where a window's page may go: the window's navigation handler decides
// every navigation of its documents, and a page's request for a new window
// only reaches its new-window handler; nothing ever opens inside the program.
#include "shell/gtk/runtime_impl.h"
#include "shell/url.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// A page may go only where the window's handler lets it; a URL that does not
// parse goes nowhere. WebKit reports an iframe's load exactly like one of the
// top frame (no frame flag, no frame name), so the handler sees those too;
// only the empty documents (about:blank, about:srcdoc), which frames need and
// which lead nowhere, pass here without asking it. The top frame's empty
// documents are judged when they commit (on_load_changed).
bool is_empty_document(std::string_view uri) {
  for (std::string_view empty : {"about:blank", "about:srcdoc"}) {
    if (uri.starts_with(empty) &&
        (uri.size() == empty.size() || uri[empty.size()] == '#' || uri[empty.size()] == '?'))
      return true;
  }
  return false;
}

bool allow_navigation(const WebviewWindow& w, const char* uri) {
  if (!w.on_navigation) return true;
  std::string_view text = uri ? uri : "";
  if (is_empty_document(text)) return true;
  auto url = Url::parse(text);
  return url && w.on_navigation(*url);
}

// The top frame's documents as they commit: an empty document that the
// window's handler refuses is left at once for the page the window showed
// before, as if the navigation had not happened.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<WebviewWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view text = uri ? uri : "";
  if (!is_empty_document(text) || !w->on_navigation) {
    w->last_allowed_uri = text;
    return;
  }
  const auto url = Url::parse(text);
  if (url && w->on_navigation(*url)) {
    w->last_allowed_uri = text;
    return;
  }
  if (!w->last_allowed_uri.empty()) webkit_web_view_load_uri(view, w->last_allowed_uri.c_str());
}

void ask_new_window(const WebviewWindow& w, const char* uri) {
  // Nothing ever opens inside the program: the handler only gets to react.
  if (!w.on_new_window) return;
  if (auto url = Url::parse(uri ? uri : "")) (void)w.on_new_window(*url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_download_response(*w, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  note_navigation(*w, action);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    ask_new_window(*w, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (allow_navigation(*w, uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  ask_new_window(*static_cast<WebviewWindow*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

}  // namespace

void connect_navigation(WebviewWindow& w) {
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  // A script's window.open without a click reaches the new-window handler
  // like any other: nothing opens inside the program either way ("create"
  // answers no view), and the handler decides what the system gets.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(w.view), TRUE);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
}

}  // namespace tessellane_desktop::shell::gtk
