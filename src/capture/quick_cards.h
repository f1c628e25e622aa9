#pragma once
// The quick cards: every new screenshot becomes a card of the small "quick"
// window. The watcher (screenshot_watcher.h) records new cards here; the
// quick page takes them, and the quick commands show and forget them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/image_data.h"
#include "shell/app.h"

namespace tessellane_desktop::capture {

// Managed state. The two parts have a lock each and no code holds both: the
// watcher inserts into `cards` before it appends to `pending`, so an id found
// in `pending` is always in `cards` too.
struct QuickCards {
  std::mutex pending_mutex;
  std::vector<std::string> pending;  // ids not yet taken by the quick page, oldest first
  std::mutex cards_mutex;
  std::map<std::string, std::filesystem::path> cards;  // id -> capture file, until dismissed
  // The card counter: ids are its decimal values from 1; one per run, never stored.
  std::atomic<std::uint64_t> next_card{1};
};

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

}  // namespace tessellane_desktop::capture
