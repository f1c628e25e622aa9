// What happens on a window's page that is not a navigation: its script
// dialogs, the end of its web process, and the style sheets its drag areas
// are declared in.
#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// --- script dialogs ------------------------------------------------------------
//
// No page shows the engine's blocking dialogs, from any frame or realm: one
// would stop the page (and every page of its web process) until dismissed.
// The page API's own alert and confirm never come here; what does gets the
// answer of a user who declined: an alert is gone, a confirm or prompt is
// declined, and leaving a page is never held up.

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:  // unanswered: null
      break;
  }
  return TRUE;
}

// --- the end of a web process --------------------------------------------------
//
// A crash or an out-of-memory kill takes the page, not the window: the window
// loads its page again (the page it last showed, else the one it was built
// on). Calls on their way end with the process. A page that keeps ending its
// process is loaded again after a pause that doubles each time, up to a minute.

constexpr gint64 kSteadyAfterUs = 30'000'000;
constexpr guint kFirstPauseMs = 1000;
constexpr guint kLongestPauseMs = 60'000;

void reload(WebviewWindow& w) {
  const std::string& uri = w.last_allowed_uri.empty() ? w.initial_uri : w.last_allowed_uri;
  webkit_web_view_load_uri(w.view, uri.c_str());
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  auto& w = *static_cast<WebviewWindow*>(data);
  auto& recovery = w.recovery;
  const gint64 now = g_get_monotonic_time();
  const bool soon_again = recovery.last_end != 0 && now - recovery.last_end < kSteadyAfterUs;
  recovery.delay_ms = !soon_again ? 0 : recovery.delay_ms == 0 ? kFirstPauseMs : std::min(recovery.delay_ms * 2, kLongestPauseMs);
  recovery.last_end = now;
  if (w.on_web_process_ended) w.on_web_process_ended();
  if (recovery.pending_source) g_source_remove(recovery.pending_source);
  recovery.pending_source = 0;
  if (recovery.delay_ms == 0) {
    reload(w);
    return;
  }
  // The window record removes the source when it goes.
  recovery.pending_source = g_timeout_add(recovery.delay_ms, [](gpointer data) -> gboolean {
    auto& w = *static_cast<WebviewWindow*>(data);
    w.recovery.pending_source = 0;
    reload(w);
    return G_SOURCE_REMOVE;
  }, &w);
}

// --- style sheets of the drag areas -----------------------------------------------
//
// The engine drops app-region while it parses a style sheet, and a page's
// content policy may forbid it to fetch its own sheets again; so the window
// reads every style sheet its page loads from the engine (no request goes
// out) and hands the page the text of those that declare app-region, as the
// event "shell:style-sheet" {href, text}. The init script reads them there.

constexpr std::string_view kStyleSheetEvent = "shell:style-sheet";

struct SheetRead {
  GtkRuntime* runtime;
  GWeakRef view;
};

void on_sheet_data(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SheetRead, void (*)(SheetRead*)> read(static_cast<SheetRead*>(data), [](SheetRead* r) {
    g_weak_ref_clear(&r->view);
    delete r;
  });
  auto* resource = WEBKIT_WEB_RESOURCE(source);
  gsize size = 0;
  guchar* bytes = webkit_web_resource_get_data_finish(resource, result, &size, nullptr);
  if (!bytes) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&read->view));
  const bool declares_regions = g_strstr_len(text.data(), static_cast<gssize>(text.size()), "app-region") != nullptr;
  // Only to a view that still belongs to one of our windows.
  if (view && declares_regions && read->runtime->find_window(view)) {
    const Json payload = {{"href", webkit_web_resource_get_uri(resource)}, {"text", std::string(text)}};
    deliver_event(view, kStyleSheetEvent, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  if (view) g_object_unref(view);
  g_free(bytes);
}

void on_resource_finished(WebKitWebResource* resource, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (!response || g_strcmp0(webkit_uri_response_get_mime_type(response), "text/css") != 0) return;
  WebviewWindow* w = nullptr;
  auto* runtime = static_cast<GtkRuntime*>(g_object_get_data(G_OBJECT(view), "tessellane-runtime"));
  if (runtime) w = runtime->find_window(view);
  if (!w) return;
  auto* read = new SheetRead{runtime, {}};
  g_weak_ref_init(&read->view, view);
  webkit_web_resource_get_data(resource, nullptr, on_sheet_data, read);
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
  g_signal_connect_object(resource, "finished", G_CALLBACK(on_resource_finished), view, GConnectFlags(0));
}

}  // namespace

void connect_page_events(WebviewWindow& w) {
  g_object_set_data(G_OBJECT(w.view), "tessellane-runtime", w.runtime);
  g_signal_connect(w.view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "resource-load-started", G_CALLBACK(on_resource_load_started), nullptr);
}

}  // namespace tessellane_desktop::shell::gtk
