#include "capture/quick_commands.h"

#include <cmath>

#include "capture/clipboard.h"
#include "capture/editors.h"
#include "capture/image_data.h"
#include "capture/quick_cards.h"
#include "capture/quick_window.h"
#include "capture/save_dialog.h"
#include "capture/save_result.h"
#include "common/args.h"
#include "shell/window.h"

namespace tessellane_desktop::capture {

void quick_take(const shell::AppHandle& app, shell::Invoke invoke) {
  invoke.responder.resolve(take_quick_cards(app, invoke.window_label, kMaxQuickTakeAnswer));
}

void quick_layout(const shell::AppHandle& app, shell::Invoke invoke) {
  // The calling window first, then the height: the first failing read answers.
  const auto window = shell::calling_window(app, invoke);
  if (!window) return invoke.responder.reject(window.error().message);
  const auto height = common::read_number_arg(invoke, "height");
  if (!height) return invoke.responder.reject(height.error().message);
  const shell::Window& quick = window.value();

  if (height.value() <= 0) {
    hide_window(quick);
    return invoke.responder.resolve_null();
  }
  const auto monitor = app.primary_monitor();
  if (!monitor) return invoke.responder.resolve_null();
  const auto placement = quick_window_placement(height.value(), monitor.value());
  // The framework sizes windows in physical pixels of the window's own scale.
  const double scale = quick.scale_factor().value_or(monitor.value().scale_factor);
  (void)quick.set_size({static_cast<std::uint32_t>(std::lround(placement.size.width * scale)),
                        static_cast<std::uint32_t>(std::lround(placement.size.height * scale))});
  (void)quick.set_position({static_cast<std::int32_t>(std::lround(placement.x * scale)),
                            static_cast<std::int32_t>(std::lround(placement.y * scale))});
  if (!quick.is_visible().value_or(false)) {
    // Clicks on the cards must never take the focus from the program in use.
    (void)quick.show_without_activating();
    (void)quick.set_always_on_top(true);
  }
  invoke.responder.resolve_null();
}

void quick_copy(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto id = common::read_string_arg(invoke, "id");
  if (!id) return invoke.responder.reject(id.error().message);
  const auto bytes = read_card_file(app, id.value());
  answer_save_result(invoke, {bytes && copy_image_to_clipboard(app, *bytes), std::nullopt});
}

void quick_save(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto id = common::read_string_arg(invoke, "id");
  if (!id) return invoke.responder.reject(id.error().message);
  // Read before the dialog: a dismissal while it is open does not stop the save.
  const auto bytes = read_card_file(app, id.value());
  if (!bytes) return answer_save_result(invoke, {});
  answer_save_result(invoke, save_capture_as(app, std::nullopt, *bytes));
}

void quick_edit(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto id = common::read_string_arg(invoke, "id");
  if (!id) return invoke.responder.reject(id.error().message);
  // Looked up now: the page dismisses the card right after asking for the editor.
  auto path = app.state<QuickCards>().path_of(id.value());
  app.spawn_task([app, path = std::move(path), responder = invoke.responder] {
    if (path) open_editor(app, *path);
    responder.resolve_null();
  });
}

void quick_dismiss(const shell::AppHandle& app, shell::Invoke invoke) {
  const auto id = common::read_string_arg(invoke, "id");
  if (!id) return invoke.responder.reject(id.error().message);
  if (app.state<QuickCards>().forget(id.value())) start_auto_hide(app);
  invoke.responder.resolve_null();
}

}  // namespace tessellane_desktop::capture
