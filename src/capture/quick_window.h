#pragma once
// What the quick commands share: card look-up, the cards the page takes,
// the window's placement at the bottom-left corner of the work area, and its
// hiding once the last card is gone.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/image_data.h"
#include "shell/app.h"

namespace tessellane_desktop::capture {

// One new card as the quick page receives it.
struct QuickCard {
  std::string id;
  std::string thumbnail;  // the image data URL of the whole file
};

// A copy of the file path of a card that has not been dismissed.
std::optional<std::filesystem::path> find_card_path(const shell::AppHandle& app, std::string_view id);
// The card with its file read; nothing when the id or the file is gone.
std::optional<QuickCard> make_quick_card(const shell::AppHandle& app, const std::string& id);
// [{"id":"1","thumbnail":"data:..."},...] compact, in order; "[]" for none.
std::string quick_cards_json(const std::vector<QuickCard>& cards);
// What one card adds to that text (with its separator).
std::size_t quick_card_json_size(const QuickCard& card);

// The most one quick_take answer holds: one card of the largest capture.
inline constexpr std::size_t kMaxQuickTakeAnswer = (kMaxCaptureBytes + 2) / 3 * 4 + 1024;
// quick_take's answer: the pending cards, oldest first, in an answer of at
// most `max_answer` bytes (or the first card alone). The cards left over stay
// pending, and the window `window_label` is woken to take them.
std::string take_quick_cards(const shell::AppHandle& app, std::string_view window_label, std::size_t max_answer);

inline constexpr double kQuickWindowWidth = 272;

// Size and position of the quick window in logical pixels.
struct QuickWindowPlacement {
  shell::LogicalSize size;
  double x = 0, y = 0;
};
// 272 wide and as high as the page (rounded up) but no higher than the work
// area, its bottom-left corner on the work area's bottom-left corner.
QuickWindowPlacement quick_window_placement(double page_height, const shell::Monitor& monitor);

// Hides a window without waiting for the event loop.
void hide_window(const shell::Window& window);

// How long the auto-hide thread waits after the last dismissal.
inline constexpr std::chrono::milliseconds kAutoHideDelay{600};
// The auto-hide check: hides "quick" when no card is left and none waits.
void hide_quick_when_empty(const shell::AppHandle& app);
// Starts the auto-hide thread (detached): the pause, then the check.
void start_auto_hide(const shell::AppHandle& app);

}  // namespace tessellane_desktop::capture
