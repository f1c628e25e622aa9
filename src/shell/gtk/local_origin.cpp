// The local origin: tessellane://pages/<key> answers the embedded file of that
// key, decompressed, with its Content-Type; any other address answers 404.
#include <libsoup/soup.h>

#include "shell/assets.h"
#include "shell/gtk/runtime_impl.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// Wraps the body in a memory stream of its exact length and sets status, type and headers. It
// takes its own references and does not consume the caller's body reference, which each caller
// releases.
void finish(WebKitURISchemeRequest* request, unsigned status, const char* reason, GBytes* body, std::string_view mime) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Scripts read the type from the headers, not from the response's content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(g_bytes_get_size(body)).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A static buffer with no copy; the length drops the trailing NUL, giving 9 bytes.
void not_found(WebKitURISchemeRequest* request) {
  static const char kBody[] = "Not Found";
  GBytes* body = g_bytes_new_static(kBody, sizeof kBody - 1);
  finish(request, 404, "Not Found", body, "text/plain; charset=utf-8");
  g_bytes_unref(body);
}

// The host must equal kLocalHost. The path is percent-decoded before lookup, so "/my%20page.html"
// looks up the key "/my page.html".
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const EmbeddedTable*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::string key;
  if (uri && assets && g_strcmp0(g_uri_get_host(uri), std::string(kLocalHost).c_str()) == 0) {
    char* path = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
    if (path) {
      // An empty path and "/" both map to "/index.html".
      key = path[0] == '\0' || std::string_view(path) == "/" ? "/index.html" : path;
      g_free(path);
    }
  }
  if (uri) g_uri_unref(uri);
  // A key missing from the table, or a read that fails, both end in the 404 below.
  const EmbeddedFile* file = key.empty() ? nullptr : assets->find(key);
  auto bytes = file ? read_asset(*assets, key) : Result<std::string>(fail("not found"));
  if (!bytes) {
    not_found(request);
    return;
  }
  // The text is moved to the heap, and the GBytes frees it when its last reference drops, so the
  // body outlives this function for as long as the stream reads it.
  auto* owned = new std::string(std::move(bytes).value());
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  finish(request, 200, "OK", body, file->mime);
  g_bytes_unref(body);
}

}  // namespace

// serve gets the table as user data with no destroy notify, and only reads it. The scheme is
// marked secure and CORS-enabled in the context's security manager.
void register_local_origin(WebKitWebContext* context, const EmbeddedTable* assets) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<EmbeddedTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tessellane_desktop::shell::gtk
