/* The baseline of bench/startup.mjs: the smallest one-window WebKitGTK
 * program, with the same page, window size and page script as the shell's
 * side of the comparison.
 *   raw_webkit URL SCRIPT
 * SCRIPT is injected in the top frame at document start; it may call
 * webkit.messageHandlers.report.postMessage(text) (printed as "report TEXT")
 * and webkit.messageHandlers.rt.postMessage(x) (answered with x at once). */
#include <gtk/gtk.h>
#include <stdio.h>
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

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: raw_webkit URL SCRIPT\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "raw webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "rt", NULL);
  g_signal_connect(content, "script-message-with-reply-received::rt", G_CALLBACK(on_round_trip), NULL);
  WebKitUserScript *script = webkit_user_script_new(argv[2], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
