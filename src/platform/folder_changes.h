#pragma once
// Notifications of changes to folders' entries, so that a watcher hears of a
// new file when it is made instead of at its next look: an entry made or
// moved in, a file written and closed, the watched folder itself removed or
// moved away. Changes made elsewhere (on another machine sharing a network
// file system) are not reported: callers keep looking for themselves too.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace tessellane_desktop::platform {

class FolderChanges {
 public:
  using WatchId = std::uint64_t;

  enum class Kind {
    EntryAdded,    // `name` was made in the folder or moved into it
    EntryWritten,  // the file `name` was written and closed
    FolderGone,    // the folder was removed or moved away; its watch has ended
    Lost,          // the system dropped changes (too many at once); `watch` is 0
  };
  struct Change {
    WatchId watch = 0;
    Kind kind = Kind::EntryAdded;
    std::filesystem::path name;  // the entry; empty for FolderGone and Lost
  };

  // The system's notifications; a failure where there are none to be had.
  static Result<std::unique_ptr<FolderChanges>> open();

  virtual ~FolderChanges() = default;

  // Starts watching the entries of the folder at `folder` (links followed).
  // Each call gets an id of its own, also for a folder watched already under
  // another path. A failure when the folder cannot be watched (missing, not
  // a folder, no access, or the system's limit reached).
  virtual Result<WatchId> watch(const std::filesystem::path& folder) = 0;
  // Ends a watch; an id that has ended already is ignored.
  virtual void unwatch(WatchId id) = 0;
  // The changes reported since the last call, waiting for the first one until
  // `deadline` at most; none when the deadline passes first. A deadline that
  // has passed already takes what is there without waiting.
  virtual std::vector<Change> wait_until(std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace tessellane_desktop::platform
