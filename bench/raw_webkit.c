/* The baseline of bench/startup.mjs: the smallest one-window WebKitGTK
 * program, with the same page, window size and page script as the program's
 * side of the comparison.
 *   raw_webkit [--serve DIR] [--size WxH] [--no-compositing] URL [SCRIPT]
 * --serve DIR answers raw://pages/PATH with the file DIR/PATH and its
 * Content-Type, on a secure, CORS-enabled scheme (as the program's local
 * origin is); any other address of the scheme answers 404.
 * --size WxH is the window's size (default 800x600).
 * --no-compositing turns WebKit's hardware acceleration off (by default
 * WebKitGTK composites, in software where there is no GPU).
 * SCRIPT is injected in the top frame at document start; it may call
 * webkit.messageHandlers.report.postMessage(text) (printed as "report TEXT")
 * and webkit.messageHandlers.rt.postMessage(x) (answered with x at once). */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_report(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("report %s\n", text);
  fflush(stdout);
  g_free(text);
}

static gboolean on_round_trip(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                              gpointer data) {
  (void)manager;
  (void)data;
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

/* The same table as the program's embedded files. */
static const char *mime_for(const char *file) {
  static const char *const types[][2] = {
      {".html", "text/html"},  {".css", "text/css"},        {".js", "text/javascript"}, {".json", "application/json"},
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},     {".png", "image/png"},      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"},   {".txt", "text/plain"}};
  const char *dot = strrchr(file, '.');
  for (size_t i = 0; dot && i < G_N_ELEMENTS(types); i++)
    if (g_ascii_strcasecmp(dot, types[i][0]) == 0) return types[i][1];
  return "application/octet-stream";
}

static void finish(WebKitURISchemeRequest *request, guint status, const char *reason, GBytes *body, const char *type) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  /* Scripts read the type from the headers, not from the response's content type. */
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  char length[32];
  snprintf(length, sizeof length, "%zu", g_bytes_get_size(body));
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_replace(headers, "Content-Length", length);
  webkit_uri_scheme_response_set_http_headers(response, headers); /* takes ownership */
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/* DIR/PATH for raw://pages/PATH, or NULL when the address names nothing inside DIR. */
static char *file_for(const char *address, const char *root) {
  GUri *uri = g_uri_parse(address, G_URI_FLAGS_ENCODED_PATH, NULL);
  char *file = NULL;
  if (uri && g_strcmp0(g_uri_get_host(uri), "pages") == 0) {
    char *path = g_uri_unescape_string(g_uri_get_path(uri), NULL);
    if (path) {
      const char *relative = path + strspn(path, "/");
      file = g_canonicalize_filename(*relative ? relative : "index.html", root);
      char *inside = g_strconcat(root, "/", NULL);
      if (!g_str_has_prefix(file, inside)) g_clear_pointer(&file, g_free);
      g_free(inside);
      g_free(path);
    }
  }
  if (uri) g_uri_unref(uri);
  return file;
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  char *file = file_for(webkit_uri_scheme_request_get_uri(request), data);
  char *contents = NULL;
  gsize size = 0;
  if (file && g_file_get_contents(file, &contents, &size, NULL)) {
    GBytes *body = g_bytes_new_take(contents, size);
    finish(request, 200, "OK", body, mime_for(file));
    g_bytes_unref(body);
  } else {
    static const char kBody[] = "Not Found";
    GBytes *body = g_bytes_new_static(kBody, sizeof kBody - 1);
    finish(request, 404, "Not Found", body, "text/plain; charset=utf-8");
    g_bytes_unref(body);
  }
  g_free(file);
}

static void register_folder(const char *folder) {
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "raw", serve, g_canonicalize_filename(folder, NULL), g_free);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "raw");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "raw");
}

static int usage(void) {
  fprintf(stderr, "usage: raw_webkit [--serve DIR] [--size WxH] [--no-compositing] URL [SCRIPT]\n");
  return 2;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *folder = NULL;
  int width = 800, height = 600;
  gboolean compositing = TRUE;
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; arg++) {
    if (strcmp(argv[arg], "--no-compositing") == 0)
      compositing = FALSE;
    else if (arg + 1 >= argc)
      return usage();
    else if (strcmp(argv[arg], "--serve") == 0)
      folder = argv[++arg];
    else if (strcmp(argv[arg], "--size") != 0 || sscanf(argv[++arg], "%dx%d", &width, &height) != 2)
      return usage();
  }
  if (arg >= argc || argc - arg > 2) return usage();
  const char *url = argv[arg];
  const char *script = arg + 1 < argc ? argv[arg + 1] : NULL;
  if (folder) register_folder(folder);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "raw webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "rt", NULL);
  g_signal_connect(content, "script-message-with-reply-received::rt", G_CALLBACK(on_round_trip), NULL);
  if (script) {
    WebKitUserScript *user_script = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }

  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  if (!compositing)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
