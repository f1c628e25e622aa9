// What the screenshot watcher costs and how soon it answers.
//
// CPU per poll over a folder of 10,000 screenshots that are all seen already:
// when nothing changed (polls 700 ms apart on the watcher's clock, so the
// full listing it makes every 10 s whatever the folder's timestamps say is
// counted in, spread over the polls), and right after the folder changed (a
// new entry, so it is listed again).
//
// Settle to card: the watcher's loop on its own thread, on the real clock,
// with the system's folder notifications and without them (polling alone, as
// before they were used): a screenshot is written elsewhere and renamed into
// a watched folder (the moment it is complete), and the time until its card
// is recorded is measured, 20 times, 300 ms apart at a varying phase; the
// median and the extremes are printed. The quick window's page then shows the
// card (the integration tests and bench/startup.mjs see the whole way).
//
//   taskset -c 4-7 build/bench/watcher_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/quick_cards.h"
#include "capture/screenshot_watcher.h"
#include "support/test_app.h"

namespace {

using namespace tessellane_desktop;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;

// A fresh temporary folder, removed at exit.
std::filesystem::path temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tess-watch-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  static std::vector<std::filesystem::path> made;
  if (made.empty()) std::atexit([] { for (const auto& folder : made) std::filesystem::remove_all(folder); });
  made.emplace_back(pattern);
  return made.back();
}

// A folder of screenshots.
const std::filesystem::path& shots_folder() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path folder = temporary_folder();
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(folder / ("Captura 2026-12-14 10.11." + std::to_string(i) + ".png")) << "png";
    return folder;
  }();
  return path;
}

struct WatchedFolder {
  test_support::TestApp t{[](shell::AppBuilder& b) { b.manage<capture::QuickCards>(); }};
  Clock::time_point now = Clock::now();
  capture::ScreenshotWatcher watcher{t.app(), [] { return std::vector<std::filesystem::path>{shots_folder()}; },
                                     nullptr, now};
  void poll() { watcher.poll(now += capture::kWatchInterval); }
};

void PollUnchangedFolder(benchmark::State& state) {
  WatchedFolder w;
  w.poll();
  for (auto _ : state) w.poll();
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
    w.poll();
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(PollChangedFolder)->Unit(benchmark::kMicrosecond);

// Milliseconds from each screenshot's rename into the folder to its card.
std::vector<double> settle_to_card(bool notifications) {
  constexpr int kShots = 20;
  const std::filesystem::path folder = temporary_folder();
  const std::filesystem::path staging = temporary_folder();
  test_support::TestApp t([](shell::AppBuilder& b) { b.manage<capture::QuickCards>(); });
  capture::ScreenshotWatcher watcher(t.app(), [&] { return std::vector<std::filesystem::path>{folder}; },
                                     notifications ? platform::FolderChanges::open().value() : nullptr, Clock::now());
  std::atomic<bool> running = true;
  std::thread thread([&] { capture::watch_screenshots(watcher, [&] { return running.load(); }); });
  auto& quick = t.app().state<capture::QuickCards>();
  const auto cards = [&] { return quick.pending().size(); };
  std::vector<double> figures;
  for (int i = 0; i < kShots; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * i % 700));  // a varying phase
    const std::string name = "shot " + std::to_string(i) + ".png";
    std::ofstream(staging / name) << std::string(200'000, 'p');
    const auto settled = Clock::now();
    std::filesystem::rename(staging / name, folder / name);
    while (cards() <= static_cast<std::size_t>(i)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    figures.push_back(std::chrono::duration<double, std::milli>(Clock::now() - settled).count());
  }
  running = false;
  thread.join();
  std::sort(figures.begin(), figures.end());
  return figures;
}

void print_settle_to_card() {
  for (const bool notifications : {true, false}) {
    const auto ms = settle_to_card(notifications);
    std::printf("settle to card, %s: median %.0f ms, min %.0f ms, max %.0f ms (%zu screenshots)\n",
                notifications ? "with folder notifications" : "polling alone", ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Until the watcher learned to leave unchanged folders unlisted, every poll
  // listed every folder and built a path for every entry.
  benchmark::AddCustomContext("before", "every poll listed the folder: 11.6 ms CPU per poll over 10,000 files");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_settle_to_card();
  return 0;
}
