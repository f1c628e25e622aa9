/*
 * Keeps the quick window's cards behind one mutex and turns the pending ones into the JSON answer
 * the quick page takes. add records a card and queues its id. take_quick_cards drains the queue
 * and reads each card's file into a data URL. It stops once the answer would pass its limit, puts
 * the rest back at the front and wakes the window. offer_all_again rebuilds the queue from every
 * card still held.
 */
#include "capture/quick_cards.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/names.h"
#include "shell/json.h"

namespace tessellane_desktop::capture {

// fetch_add returns the value before the increment, so ids run 1, 2, 3 without taking the mutex.
std::string QuickCards::new_id() { return std::to_string(next_id_.fetch_add(1)); }

void QuickCards::add(std::string id, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // An id already recorded gets its path replaced and is queued a second time.
  cards_[id] = std::move(path);
  pending_.push_back(std::move(id));
}

std::vector<std::string> QuickCards::take_pending() {
  std::lock_guard lock(mutex_);
  // The whole queue is handed back and left empty under one lock, so two takers never receive the
  // same id.
  return std::exchange(pending_, {});
}

void QuickCards::requeue_at_front(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  pending_.insert(pending_.begin(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

std::optional<std::filesystem::path> QuickCards::path_of(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = cards_.find(id);
  if (it == cards_.end()) return std::nullopt;
  return it->second;
}

bool QuickCards::forget(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (const auto it = cards_.find(id); it != cards_.end()) cards_.erase(it);
  // The emptiness is read under the same lock as the erase, so the answer reflects the state right
  // after this dismissal.
  return cards_.empty();
}

bool QuickCards::idle() const {
  std::lock_guard lock(mutex_);
  return cards_.empty() && pending_.empty();
}

void QuickCards::offer_all_again() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, path] : cards_) ids.push_back(id);
  // Queued ids whose card is already dismissed are kept too, each once, and duplicates in the
  // queue collapse.
  for (auto& id : pending_)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  // Ids are decimal counts: the shorter is the older.
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    // Comparing length first puts "9" before "10", which plain string order would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  pending_ = std::move(ids);
}

std::map<std::string, std::filesystem::path> QuickCards::cards() const {
  std::lock_guard lock(mutex_);
  return {cards_.begin(), cards_.end()};
}

std::vector<std::string> QuickCards::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

shell::Result<std::vector<unsigned char>> read_card_file(const shell::AppHandle& app, std::string_view id) {
  // Only the path is copied out under the lock; the file is read without holding it, so a card
  // dismissed meanwhile is still read.
  const auto path = app.state<QuickCards>().path_of(id);
  if (!path) return shell::fail("no card " + std::string(id));
  return read_capture_file(*path);
}

std::optional<QuickCard> make_quick_card(const shell::AppHandle& app, const std::string& id) {
  const auto path = app.state<QuickCards>().path_of(id);
  if (!path) return std::nullopt;
  const auto bytes = read_capture_file(*path);
  if (!bytes) return std::nullopt;
  return QuickCard{id, image_data_url(*bytes, *path)};
}

std::size_t quick_card_json_size(const QuickCard& card) {
  // {"id":"...","thumbnail":"..."}, and a comma; ids are digits.
  return card.id.size() + card.thumbnail.size() + 28;
}

std::string quick_cards_json(const std::vector<QuickCard>& cards) {
  std::size_t length = 2;
  for (const auto& card : cards) length += quick_card_json_size(card);
  std::string json;
  json.reserve(length);
  json += '[';
  for (const auto& card : cards) {
    // Once a card is written the text is longer than "[", so every card but the first is preceded
    // by a comma.
    if (json.size() > 1) json += ',';
    json += R"({"id":)";
    json += shell::Json(card.id).dump();
    json += R"(,"thumbnail":)";
    // A data URL holds only Base64 characters and its ASCII prefix: nothing to escape.
    json += '"';
    json += card.thumbnail;
    json += "\"}";
  }
  json += ']';
  return json;
}

std::string take_quick_cards(const shell::AppHandle& app, std::string_view window_label, std::size_t max_answer) {
  auto& quick = app.state<QuickCards>();
  std::vector<std::string> ids = quick.take_pending();
  // A card whose file cannot be read is left out; it stays in `cards`. The
  // cards that do not fit the answer go back to the front of `pending`, and
  // the page is woken to take them next.
  std::vector<QuickCard> cards;
  std::size_t answer_size = 2;
  std::size_t taken = 0;
  // taken counts every id looked at, readable or not. Unreadable ones are therefore erased from
  // the queue below but stay in the card map.
  for (; taken < ids.size(); ++taken) {
    auto card = make_quick_card(app, ids[taken]);
    if (!card) continue;
    const std::size_t size = quick_card_json_size(*card);
    // The first readable card is always taken, even over the limit, so one oversized card cannot
    // block the queue. Example: limit 100, sizes 60 then 50 give 2+60=62, which fits, and
    // 62+50=112, which does not, so the second card waits.
    if (!cards.empty() && answer_size + size > max_answer) break;
    answer_size += size;
    cards.push_back(std::move(*card));
  }
  if (taken < ids.size()) {
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(taken));
    quick.requeue_at_front(std::move(ids));
    // A missing window or a failed emit is ignored; the ids stay queued for the next take.
    if (auto window = app.get_window(window_label)) (void)window->emit(common::kQuickWakeEvent, nullptr);
  }
  return quick_cards_json(cards);
}

}  // namespace tessellane_desktop::capture
