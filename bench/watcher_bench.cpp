// What the screenshot watcher costs: CPU time of one poll over a folder of
// 10,000 screenshots that are all seen already, when nothing changed since
// the last poll and right after the folder changed (a new file arrived, so it
// is listed again). Figures are CPU time per poll.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "capture/quick_cards.h"
#include "capture/screenshot_watcher.h"
#include "capture/screenshot_watcher.h"
#include "support/test_app.h"

namespace {

using namespace tessellane_desktop;

constexpr int kFiles = 10'000;

// A folder of screenshots in a temporary folder, removed at exit.
const std::filesystem::path& shots_folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tess-watch-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path folder(pattern);
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(folder / ("Captura 2026-12-14 10.11." + std::to_string(i) + ".png")) << "png";
    std::atexit([] { std::filesystem::remove_all(shots_folder()); });
    return folder;
  }();
  return path;
}

struct WatchedFolder {
  test_support::TestApp t{[](shell::AppBuilder& b) { b.manage<capture::QuickCards>(); }};
  capture::ScreenshotWatcher watcher{t.app(), [] { return std::vector<std::filesystem::path>{shots_folder()}; }};
};

void PollUnchangedFolder(benchmark::State& state) {
  WatchedFolder w;
  w.watcher.poll();
  for (auto _ : state) w.watcher.poll();
  state.counters["files"] = kFiles;
}
BENCHMARK(PollUnchangedFolder)->Unit(benchmark::kMicrosecond);

void PollChangedFolder(benchmark::State& state) {
  WatchedFolder w;
  const auto marker = shots_folder() / "changing.txt";
  for (auto _ : state) {
    state.PauseTiming();
    // A new entry changes the folder: the next poll has to list it again.
    std::ofstream(marker) << "x";
    std::filesystem::remove(marker);
    state.ResumeTiming();
    w.watcher.poll();
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(PollChangedFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Until the watcher learned to leave unchanged folders unlisted, every poll
  // listed every folder and built a path for every entry.
  benchmark::AddCustomContext("before", "every poll listed the folder: 11.6 ms CPU per poll over 10,000 files");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
