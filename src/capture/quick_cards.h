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

// Managed state: the cards not dismissed yet, each with its capture file,
// and the ids the quick page has not taken yet, oldest first. Any thread may
// call it; every method takes its one lock once, so a card is recorded and
// queued in one step and no check sees one without the other.
class QuickCards {
 public:
  // A new card's id: the card counter's next decimal value, from 1 (one
  // counter per run, never stored).
  std::string new_id();
  // Records the card and queues it for the quick page.
  void add(std::string id, std::filesystem::path path);
  // The ids waiting for the quick page, oldest first; none wait afterwards.
  std::vector<std::string> take_pending();
  // Puts ids taken but not delivered back in front of those waiting, in their order.
  void requeue_at_front(std::vector<std::string> ids);
  // A copy of the file path of a card that has not been dismissed.
  std::optional<std::filesystem::path> path_of(std::string_view id) const;
  // Dismisses the card (an unknown id changes nothing); answers whether no card is left.
  bool forget(std::string_view id);
  // No card is left and none waits.
  bool idle() const;
  // Every card not dismissed yet waits to be taken again, oldest first: the
  // quick page that comes back after its web process ended shows them all.
  void offer_all_again();

  // What it holds, as of the call.
  std::map<std::string, std::filesystem::path> cards() const;
  std::vector<std::string> pending() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path, std::less<>> cards_;  // until dismissed
  std::vector<std::string> pending_;                                 // not yet taken, oldest first
  std::atomic<std::uint64_t> next_id_{1};
};

// One new card as the quick page receives it.
struct QuickCard {
  std::string id;
  std::string thumbnail;  // the image data URL of the whole file
};

// The card's capture file, read whole; a failure when the card is gone or its
// file cannot be read.
shell::Result<std::vector<unsigned char>> read_card_file(const shell::AppHandle& app, std::string_view id);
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
