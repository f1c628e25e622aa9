// How fast an 8 MB capture travels as an image data URL: reading the file and
// encoding it (quick cards, the editor's image) and decoding what a page
// sends back (copy and save). Figures are bytes of the capture per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "capture/image_data.h"

namespace {

using namespace tessellane_desktop;

constexpr std::size_t kCaptureSize = 8 * 1024 * 1024;

// Random bytes compress and encode like the worst case of a real PNG.
const std::vector<unsigned char>& capture_bytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> data(kCaptureSize);
    std::mt19937_64 random(42);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    return data;
  }();
  return bytes;
}

// The capture as a file in a temporary folder, removed at exit.
const std::filesystem::path& capture_file() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tess-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::path file = std::filesystem::path(pattern) / "shot.png";
    const auto& bytes = capture_bytes();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::atexit([] { std::filesystem::remove_all(capture_file().parent_path()); });
    return file;
  }();
  return path;
}

void DataUrlOfFile(benchmark::State& state) {
  const auto& file = capture_file();
  for (auto _ : state) {
    const auto bytes = capture::read_capture_file(file);
    auto url = capture::image_data_url(*bytes, file);
    benchmark::DoNotOptimize(url.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureSize));
}
BENCHMARK(DataUrlOfFile)->Unit(benchmark::kMillisecond);

void DataUrlOfBytes(benchmark::State& state) {
  const auto& bytes = capture_bytes();
  for (auto _ : state) {
    auto url = capture::image_data_url(bytes, "shot.png");
    benchmark::DoNotOptimize(url.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureSize));
}
BENCHMARK(DataUrlOfBytes)->Unit(benchmark::kMillisecond);

void DecodeDataUrl(benchmark::State& state) {
  const std::string url = capture::image_data_url(capture_bytes(), "shot.png");
  for (auto _ : state) {
    auto bytes = capture::decode_data_url(url);
    if (!bytes || bytes->size() != kCaptureSize) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCaptureSize));
}
BENCHMARK(DecodeDataUrl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
