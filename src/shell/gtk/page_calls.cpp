// The page API's native side: the calls a window's page sends over its page
// channels, their answers, and the events sent to the pages.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// One pending page promise. The answer is settled on the event loop; a call
// that is dropped unanswered rejects rather than leaving the page waiting
// forever. The answer goes back over the channel the call came by, if it is
// still open.
struct PendingReply {
  std::weak_ptr<page_channel::FrameStream> channel;
  std::uint32_t id = 0;
  bool settled = false;

  void settle(bool ok, std::string_view text) {
    if (settled) return;
    settled = true;
    // Bytes, not a C string: an answer holding a NUL arrives whole.
    if (auto open = channel.lock()) open->send(page_channel::answer_body({id, ok, text}));
  }
  ~PendingReply() { settle(false, "the command was dropped without an answer"); }
};

std::shared_ptr<PendingReply> hold_reply(GtkRuntime& runtime, std::weak_ptr<page_channel::FrameStream> channel,
                                         std::uint32_t id) {
  auto* pending = new PendingReply{std::move(channel), id};
  // The last copy may be dropped on a worker thread: finish on the event loop.
  return std::shared_ptr<PendingReply>(pending, [&runtime](PendingReply* p) {
    if (runtime.is_main_thread())
      delete p;
    else
      runtime.post([p] { delete p; });
  });
}

// Arrays and objects in a call nest no deeper than this: no command reads
// anything near it, and a text of nothing but brackets is refused before the
// parser builds a tree of it.
constexpr int kMaxCallNesting = 64;

// Whether no array or object of a JSON text nests deeper than `limit`; stops
// at the first one that does. Malformed text is the parser's to refuse.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote, past escaped characters.
        for (++i; i < text.size() && text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// The command a call names, [key, command, ...], read from its first bytes
// only: what a frame sends is refused without reading the rest.
class CommandOfCall final : public nlohmann::json_sax<Json> {
 public:
  static std::optional<std::string> read(std::string_view text) {
    CommandOfCall reader;
    const std::string_view head = text.substr(0, 4096);
    Json::sax_parse(head.begin(), head.end(), &reader, Json::input_format_t::json, false);
    return std::move(reader.command_);
  }

  bool start_array(std::size_t) override { return depth_++ == 0; }
  bool string(string_t& value) override {
    if (depth_ != 1) return false;
    if (++strings_ < 2) return true;
    command_ = std::move(value);
    return false;  // enough read
  }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  int strings_ = 0;
  std::optional<std::string> command_;
};

// The request a call's text makes, [key, command, args] or [key, command,
// null, bytesBase64]: its key, command and payload; nothing when the text is
// anything else.
std::optional<IpcRequest> request_from_call_text(std::string_view text) {
  Json call = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!call.is_array() || call.size() < 3 || call.size() > 4 || !call[0].is_string() || !call[1].is_string())
    return std::nullopt;
  const bool has_bytes = call.size() == 4;
  if (has_bytes && (!call[2].is_null() || !call[3].is_string())) return std::nullopt;
  IpcRequest request;
  request.key = std::move(call[0].get_ref<std::string&>());
  request.command = std::move(call[1].get_ref<std::string&>());
  if (has_bytes) {
    gsize size = 0;
    guchar* decoded = g_base64_decode(call[3].get_ref<const std::string&>().c_str(), &size);
    request.payload = std::vector<unsigned char>(decoded, decoded + size);
    g_free(decoded);
  } else {
    request.payload = std::move(call[2]);
  }
  return request;
}

// One frame off a page channel: a call, stamped by the web process's page
// bridge with its sender.
void on_channel_frame(WebviewWindow* w, const std::weak_ptr<page_channel::FrameStream>& channel,
                      std::string_view body) {
  const auto call = page_channel::read_call(body);
  if (!call) return;  // not even an id to answer
  GtkRuntime& runtime = *w->runtime;
  auto pending = hold_reply(runtime, channel, call->id);
  // Only a window's top document may call: a frame's call is refused before
  // its text is read, however large it is.
  if (!call->top_frame) {
    const auto command = CommandOfCall::read(call->text);
    pending->settle(false, command ? not_allowed_text(*command) : "malformed command call");
    return;
  }
  if (!nesting_within(call->text, kMaxCallNesting)) {
    pending->settle(false, "the command call is nested too deeply");
    return;
  }
  auto request = request_from_call_text(call->text);
  if (!request) {
    pending->settle(false, "malformed command call");
    return;
  }
  request->window_label = w->label;
  request->from_top_frame = call->top_frame;
  request->page_url = call->document_url;
  if (!runtime.host()) {
    pending->settle(false, "the shell is not ready");
    return;
  }
  // The host answers on the event loop only (it moves answers given on other
  // threads there), where the channel may be written.
  Responder responder([pending](bool ok, std::string text) { pending->settle(ok, text); });
  runtime.host()->on_ipc(std::move(*request), std::move(responder));
}

// The web page behind the view hands over its end of a page channel. WebKit
// delivers it to this view only, so what arrives on it comes from this view's
// page; the stamp on each call says which of its documents sent it.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), page_channel::kOpenMessage) != 0) return FALSE;
  auto* w = static_cast<WebviewWindow*>(data);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
    if (fd >= 0) close(fd);
    return TRUE;
  }
  auto stream = page_channel::FrameStream::open(
      fd,
      [w](page_channel::FrameStream& from, std::string_view body) { on_channel_frame(w, from.weak_from_this(), body); },
      [w](page_channel::FrameStream& gone) {
        std::erase_if(w->channels, [&](const auto& open) { return open.get() == &gone; });
      });
  w->channels.push_back(std::move(stream));
  return TRUE;
}


}  // namespace

void connect_page_calls(WebviewWindow& w) {
  g_signal_connect(w.view, "user-message-received", G_CALLBACK(on_user_message), &w);
}

void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
  // A checked event name and JSON text, which is also a valid script expression.
  const std::string script = "window.__shell && window.__shell.__deliver(\"" + std::string(event) + "\", " +
                             std::string(payload_json) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> GtkRuntime::emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) {
  if (label) {
    return with_window(*label, [&](WebviewWindow& w) -> Result<void> {
      deliver_event(w.view, event, payload_json);
      return success();
    });
  }
  for (const auto& [name, w] : windows_) deliver_event(w->view, event, payload_json);
  return success();
}

std::string page_api_script(std::string_view run_key) {
  return embedded_text(builtin::page_scripts(), "/shell/page_api.js") + "(" + Json(std::string(run_key)).dump() + ");";
}

}  // namespace tessellane_desktop::shell::gtk
