#include "capture/quick_cards.h"

#include <iterator>
#include <mutex>

#include "common/names.h"
#include "shell/json.h"

namespace tessellane_desktop::capture {

std::optional<std::filesystem::path> find_card_path(const shell::AppHandle& app, std::string_view id) {
  auto& quick = app.state<QuickCards>();
  std::lock_guard lock(quick.cards_mutex);
  const auto it = quick.cards.find(std::string(id));
  if (it == quick.cards.end()) return std::nullopt;
  return it->second;
}

std::optional<QuickCard> make_quick_card(const shell::AppHandle& app, const std::string& id) {
  const auto path = find_card_path(app, id);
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
  std::vector<std::string> ids;
  {
    std::lock_guard lock(quick.pending_mutex);
    ids.swap(quick.pending);
  }
  // A card whose file cannot be read is left out; it stays in `cards`. The
  // cards that do not fit the answer go back to the front of `pending`, and
  // the page is woken to take them next.
  std::vector<QuickCard> cards;
  std::size_t answer_size = 2;
  std::size_t taken = 0;
  for (; taken < ids.size(); ++taken) {
    auto card = make_quick_card(app, ids[taken]);
    if (!card) continue;
    const std::size_t size = quick_card_json_size(*card);
    if (!cards.empty() && answer_size + size > max_answer) break;
    answer_size += size;
    cards.push_back(std::move(*card));
  }
  if (taken < ids.size()) {
    {
      std::lock_guard lock(quick.pending_mutex);
      quick.pending.insert(quick.pending.begin(), std::make_move_iterator(ids.begin() + static_cast<std::ptrdiff_t>(taken)),
                           std::make_move_iterator(ids.end()));
    }
    if (auto window = app.get_window(window_label)) (void)window->emit(common::kQuickWakeEvent, nullptr);
  }
  return quick_cards_json(cards);
}

}  // namespace tessellane_desktop::capture
