#include "capture/save_result.h"

#include "shell/json.h"

namespace tessellane_desktop::capture {

std::string serialize_save_result(const SaveResult& result) {
  std::string text = result.ok ? R"({"ok":true)" : R"({"ok":false)";
  if (result.path) {
    text += R"(,"path":)";
    text += shell::Json(result.path->string()).dump(-1, ' ', false, shell::Json::error_handler_t::replace);
  }
  text += '}';
  return text;
}

void answer_save_result(const shell::Invoke& invoke, const SaveResult& result) {
  invoke.responder.resolve(serialize_save_result(result));
}

}  // namespace tessellane_desktop::capture
