#pragma once
// The quick cards: every new screenshot found in a screenshot folder becomes
// a card of the small "quick" window. The watcher (screenshot_watcher.h)
// records the card and creates or wakes the quick window; the quick commands
// take, show and forget the cards.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "shell/app.h"
#include "shell/url.h"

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

// The quick window as the watcher creates it: hidden, frameless, transparent,
// above other windows, without focus or taskbar button.
shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app);

// The navigation handler of the quick and editor windows: only the local
// pages' host and the shell's own scheme; anything else simply does not happen.
bool guard_local_navigation(const shell::Url& url);

}  // namespace tessellane_desktop::capture
