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
// only travels, every code unit kept, beside the stamp, over the page's
// channel to its window (page_channel.h).
//
// The shell's page API takes the function at document start and deletes the
// global, so page script never holds it; frames have no page API, and what
// they post is stamped as a frame's and refused by the shell.
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <webkit2/webkit-web-extension.h>

#include <unordered_map>

#include "shell/gtk/web_process/page_channel.h"

namespace {

using tessellane_desktop::page_channel::Call;
using tessellane_desktop::page_channel::FrameStream;

constexpr const char* kPostFunction = "__shell_post";
constexpr const char* kChannelKey = "tessellane-page-channel";

// Who a document's post function belongs to.
struct Sender {
  WebKitWebExtension* extension;
  guint64 page_id;
  GWeakRef frame;
  bool top_frame;
  std::string document_url;
};

void free_sender(gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  g_weak_ref_clear(&sender->frame);
  delete sender;
}

// Calls the page API's `done(ok, text)`, the text with every byte kept.
void answer(JSCValue* done, gboolean ok, std::string_view text) {
  JSCContext* context = jsc_value_get_context(done);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* text_value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, text_value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text_value);
}

// A page's end of its channel and the calls waiting for their answers. It
// lives as long as the page, or until the window's end goes away; the next
// call then opens a new one.
struct Channel {
  std::shared_ptr<FrameStream> stream;
  std::uint32_t next_id = 1;
  std::unordered_map<std::uint32_t, JSCValue*> waiting;

  ~Channel() {
    if (stream) stream->close();
    for (auto& [id, done] : waiting) g_object_unref(done);
  }

  void on_answer(std::string_view body) {
    const auto read = tessellane_desktop::page_channel::read_answer(body);
    if (!read) return;
    const auto it = waiting.find(read->id);
    if (it == waiting.end()) return;
    JSCValue* done = it->second;
    waiting.erase(it);
    answer(done, read->ok, read->text);
    g_object_unref(done);
  }

  void on_closed() {
    auto calls = std::move(waiting);
    waiting.clear();
    for (auto& [id, done] : calls) {
      answer(done, FALSE, "the shell gave no answer");
      g_object_unref(done);
    }
  }
};

void free_channel(gpointer data) { delete static_cast<Channel*>(data); }

// The page's open channel; a new one, announced to the window, when it has none.
Channel* channel_of(WebKitWebPage* page) {
  auto* channel = static_cast<Channel*>(g_object_get_data(G_OBJECT(page), kChannelKey));
  if (channel && channel->stream->is_open()) return channel;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the window's end
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new_with_fd_list(tessellane_desktop::page_channel::kOpenMessage, nullptr, fds),
      nullptr, nullptr, nullptr);
  g_object_unref(fds);
  channel = new Channel;
  channel->stream = FrameStream::open(
      ends[0], [channel](FrameStream&, std::string_view body) { channel->on_answer(body); },
      [channel](FrameStream&) { channel->on_closed(); });
  // Replaces (and frees) a closed one.
  g_object_set_data_full(G_OBJECT(page), kChannelKey, channel, free_channel);
  return channel;
}

// The call's text: the page API's JSON, every code unit kept (a NUL does not end it).
GBytes* text_of(JSCValue* value) {
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return g_bytes_new(nullptr, 0);
  return jsc_value_to_string_as_bytes(value);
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
  Channel* channel = channel_of(page);
  if (!channel) {
    answer(done, FALSE, "the shell is not reachable from this page");
    return;
  }
  GBytes* text = text_of(static_cast<JSCValue*>(g_ptr_array_index(arguments, 0)));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
  const std::uint32_t id = channel->next_id++;
  const bool sent = channel->stream->send(tessellane_desktop::page_channel::call_body(
      Call{id, sender->top_frame, sender->document_url, std::string_view(bytes ? bytes : "", size)}));
  g_bytes_unref(text);
  if (!sent) {
    answer(done, FALSE, "the call is too large");
    return;
  }
  channel->waiting.emplace(id, JSC_VALUE(g_object_ref(done)));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  const char* uri = webkit_frame_get_uri(frame);
  auto* sender = new Sender{static_cast<WebKitWebExtension*>(data), webkit_web_page_get_id(page), {},
                            webkit_frame_is_main_frame(frame) != FALSE, uri ? uri : ""};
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
