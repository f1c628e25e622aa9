// The headless runtime's events to pages, tray, shortcut, save dialog,
// clipboard and opener: recorded on the model, answered as scripted.
#include "shell/headless/headless_runtime.h"

namespace tessellane_desktop::shell::headless {

// Records the event on the desktop model. A scripted Emit failure is checked before the window,
// and an event without a label is recorded with no window check.
Result<void> HeadlessRuntime::emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::Emit); !r) return r;
  if (label && !desktop_.find(*label)) return fail("window \"" + *label + "\" is gone");
  desktop_.emits.push_back({std::move(label), std::string(event), std::string(payload_json)});
  return success();
}

Result<void> HeadlessRuntime::create_tray(TrayConfig config) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::CreateTray); !r) return r;
  const std::string id = config.id;
  // A tray id already present keeps its first tray, because emplace does not replace.
  desktop_.trays.emplace(id, HeadlessTray{std::move(config), {}});
  return success();
}

bool HeadlessRuntime::has_tray(std::string_view id) const {
  LoopHold hold(*this);
  return desktop_.trays.count(id) > 0;
}

bool HeadlessRuntime::tray_shown(std::string_view id) const {
  LoopHold hold(*this);
  const auto it = desktop_.trays.find(id);
  // False both for an unknown id and for a tray that is not shown.
  return it != desktop_.trays.end() && it->second.shown;
}

Result<void> HeadlessRuntime::update_tray_tooltip(std::string_view id, std::string_view text) {
  LoopHold hold(*this);
  // A missing tray is reported before any scripted Tooltip failure. On success the text becomes
  // the current tooltip and is appended to the tray's history.
  const auto it = desktop_.trays.find(id);
  if (it == desktop_.trays.end()) return fail("tray \"" + std::string(id) + "\" is gone");
  if (auto r = desktop_.scripted(Call::Tooltip); !r) return r;
  it->second.config.tooltip = std::string(text);
  it->second.tooltips.emplace_back(text);
  return success();
}

Result<bool> HeadlessRuntime::menu_item_checked(std::string_view id) {
  LoopHold hold(*this);
  // The first check item with this id across all trays answers; plain items never match.
  for (const auto& [tray_id, tray] : desktop_.trays)
    for (const auto& entry : tray.config.menu)
      if (entry.kind == MenuEntry::Kind::Check && entry.id == id) return entry.checked;
  return fail("check item \"" + std::string(id) + "\" is gone");
}

Result<void> HeadlessRuntime::register_shortcut(const Accelerator& accelerator) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::RegisterShortcut); !r) return r;
  desktop_.shortcuts.push_back(accelerator);
  return success();
}

std::optional<std::filesystem::path> HeadlessRuntime::save_file_dialog(const SaveDialogOptions& options) {
  LoopHold hold(*this);
  // Every dialog is recorded. Answers are used in the order queued; with none left the result is
  // nullopt, the same as a queued nullopt.
  desktop_.dialogs.push_back(options);
  if (desktop_.dialog_answers.empty()) return std::nullopt;
  auto answer = std::move(desktop_.dialog_answers.front());
  desktop_.dialog_answers.pop_front();
  return answer;
}

Result<void> HeadlessRuntime::write_clipboard_image(std::span<const unsigned char> encoded) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::Clipboard); !r) return r;
  // The encoded bytes are copied, so the caller's buffer need not outlive the call.
  desktop_.clipboard.emplace_back(encoded.begin(), encoded.end());
  return success();
}

Result<void> HeadlessRuntime::open_url(std::string_view url) {
  LoopHold hold(*this);
  if (auto r = desktop_.scripted(Call::OpenUrl); !r) return r;
  desktop_.opened.emplace_back(url);
  return success();
}

}  // namespace tessellane_desktop::shell::headless
