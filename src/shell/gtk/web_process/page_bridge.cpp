// The web process's half of the page bridge, loaded by WebKit into every web
// process of the program. Each document's page world gets one native
// function, through which the shell's page API sends command calls to the
// window. The engine, not the page, says who is calling: every call is
// stamped here with whether it comes from the page's top frame and with the
// address of the document the function was made for. That address is taken
// when the engine makes the document's window, not when the call is made: a
// frame that has started loading another page already reports the new
// address while the old document still runs, and its calls must not pass as
// the new page's. (A document's own history entries change its address only
// within its origin, which is all the permissions look at.)
//
//   __shell_post(call, done(ok, text))
//
// The call's text is the page API's business (the window reads it); here it
// only travels, every code unit kept, beside the stamp.
//
// The shell's page API takes the function at document start and deletes the
// global, so page script never holds it; frames have no page API, and what
// they post is stamped as a frame's and refused by the shell.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kPostFunction = "__shell_post";
// Shared with the window side (gtk/window.cpp).
constexpr const char* kInvokeMessage = "shell-invoke";

// Who a document's post function belongs to.
struct Sender {
  WebKitWebExtension* extension;
  guint64 page_id;
  GWeakRef frame;
  // The stamp's two values, made once: every call sends the same ones.
  GVariant* top_frame;
  GVariant* document_url;
};

void free_sender(gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  g_weak_ref_clear(&sender->frame);
  g_variant_unref(sender->top_frame);
  g_variant_unref(sender->document_url);
  delete sender;
}

GVariant* bytestring(GBytes* bytes) {
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
}

GVariant* bytestring(const char* text) {
  GBytes* bytes = g_bytes_new(text, std::strlen(text));
  GVariant* value = bytestring(bytes);
  g_bytes_unref(bytes);
  return value;
}

// The text of a JavaScript value, every code unit kept (a NUL does not end it).
GVariant* text_of(JSCValue* value) {
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return bytestring("");
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  GVariant* text = bytestring(bytes);
  g_bytes_unref(bytes);
  return text;
}

// Calls the page API's `done(ok, text)`.
void answer(JSCValue* done, gboolean ok, GBytes* text) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* text_value = jsc_value_new_string_from_bytes(context, text);
  JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, text_value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text_value);
}

void answer(JSCValue* done, gboolean ok, const char* text) {
  GBytes* bytes = g_bytes_new(text, std::strlen(text));
  answer(done, ok, bytes);
  g_bytes_unref(bytes);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bay)"))) {
    GVariant* ok = g_variant_get_child_value(parameters, 0);
    GVariant* text = g_variant_get_child_value(parameters, 1);
    GBytes* bytes = g_variant_get_data_as_bytes(text);
    answer(done, g_variant_get_boolean(ok), bytes);
    g_bytes_unref(bytes);
    g_variant_unref(text);
    g_variant_unref(ok);
  } else {
    answer(done, FALSE, "the shell gave no answer");
  }
  g_clear_error(&error);
  if (reply) g_object_unref(reply);
  g_object_unref(done);
}

void on_post(GPtrArray* arguments, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  if (arguments->len < 2) return;
  auto* done = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  if (!jsc_value_is_function(done)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(sender->extension, sender->page_id);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
  if (!page || !frame) {
    if (frame) g_object_unref(frame);
    answer(done, FALSE, "the page is gone");
    return;
  }
  g_object_unref(frame);
  GVariant* stamped[] = {sender->top_frame, sender->document_url,
                         text_of(static_cast<JSCValue*>(g_ptr_array_index(arguments, 0)))};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, g_variant_new_tuple(stamped, 3)),
                                       nullptr, on_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  const char* uri = webkit_frame_get_uri(frame);
  auto* sender = new Sender{static_cast<WebKitWebExtension*>(data), webkit_web_page_get_id(page), {},
                            g_variant_ref_sink(g_variant_new_boolean(webkit_frame_is_main_frame(frame))),
                            g_variant_ref_sink(bytestring(uri ? uri : ""))};
  g_weak_ref_init(&sender->frame, frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* post = jsc_value_new_function_variadic(context, kPostFunction, G_CALLBACK(on_post), sender, free_sender,
                                                   G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable, so that the page API can take it away; neither enumerable nor writable.
  jsc_value_object_define_property_data(global, kPostFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, post);
  g_object_unref(global);
  g_object_unref(post);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   extension);
}
