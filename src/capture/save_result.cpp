/*
 * Builds the ok/path answer of the copy and save commands and settles the call with it.
 */
#include "capture/save_result.h"

#include "shell/json.h"

namespace tessellane_desktop::capture {

std::string serialize_save_result(const SaveResult& result) {
  shell::OrderedJson answer{{"ok", result.ok}};
  if (result.path) answer["path"] = result.path->string();
  // Invalid UTF-8 in the path is replaced rather than making the dump fail.
  return answer.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

void answer_save_result(const shell::Invoke& invoke, const SaveResult& result) {
  invoke.responder.resolve(serialize_save_result(result));
}

}  // namespace tessellane_desktop::capture
