/*
 * Handles the editor page's four commands, each of which resolves or rejects its call once. The
 * calling window's label is the key into the Editors state: capture_image reads the file recorded
 * under that label, and capture_close removes the record. capture_copy and capture_save decode the
 * page's data URL to bytes and pass them to the clipboard or to the save dialog. Argument and
 * window errors reject the call with their message.
 */
#include "capture/editor_commands.h"

#include "capture/clipboard.h"
#include "capture/editors.h"
#include "capture/image_data.h"
#include "capture/save_dialog.h"
#include "capture/save_result.h"
#include "common/args.h"
#include "shell/window.h"

namespace tessellane_desktop::capture {

void capture_image(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  const auto path = app.state<Editors>().path_of(window.value().label());
  // A label with no recorded file resolves to the empty JSON string instead of rejecting, and so
  // does an unreadable file below.
  if (!path) return invoke.responder.resolve(R"("")");
  const auto bytes = read_capture_file(*path);
  if (!bytes) return invoke.responder.resolve(R"("")");
  // The URL holds only its ASCII prefix and Base64: quoted, it is valid JSON.
  invoke.responder.resolve('"' + image_data_url(*bytes, *path) + '"');
}

void capture_copy(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto data_url = common::read_string_arg(invoke, "dataUrl");
  if (!data_url) return invoke.responder.reject(data_url.error().message);
  const auto bytes = decode_data_url(data_url.value());
  // Undecodable Base64 and data that the clipboard refuses both give ok false, and a copy never
  // carries a path.
  answer_save_result(invoke, {bytes && copy_image_to_clipboard(app, *bytes), std::nullopt});
}

void capture_save(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  const auto data_url = common::read_string_arg(invoke, "dataUrl");
  if (!data_url) return invoke.responder.reject(data_url.error().message);
  // Bad data shows no dialog at all.
  const auto bytes = decode_data_url(data_url.value());
  if (!bytes) return answer_save_result(invoke, {});
  answer_save_result(invoke, save_capture_as(app, window.value(), *bytes));
}

void capture_close(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  // The entry is removed before the window goes, and it stays removed even if destroy fails, since
  // that result is ignored.
  app.state<Editors>().forget(window.value().label());
  // Not a close request: nothing can keep the window open.
  (void)window.value().destroy();
  invoke.responder.resolve_null();
}

}  // namespace tessellane_desktop::capture
