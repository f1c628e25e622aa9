// URL parse + serialise over the inputs of the URL test data file, and over
// URLs like the ones the program itself handles. Prints "per_url" in ns.
// Data file: first non-flag argument, else $URL_TEST_DATA, else the shared copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/url.h"

using tessellane_desktop::shell::Url;

namespace {

// One parsed test: the input text and, when the data gives one, its base already parsed, so the
// timed loop measures only parsing the input against it.
struct Case {
  std::string input;
  std::optional<Url> base;
};

// Returns no cases for a missing file, for text that is not JSON (parsing without exceptions
// yields a discarded value, which is not an array) or for a top level that is not an array;
// entries that are not objects or have no "input" are skipped.
std::vector<Case> load_cases(const std::string& file) {
  std::vector<Case> cases;
  std::ifstream stream(file);
  if (!stream) return cases;
  const auto json = nlohmann::json::parse(stream, nullptr, false);
  if (!json.is_array()) return cases;
  for (const auto& test : json) {
    if (!test.is_object() || !test.contains("input")) continue;
    Case c{test["input"].get<std::string>(), std::nullopt};
    if (test.contains("base") && test["base"].is_string()) {
      c.base = Url::parse(test["base"].get<std::string>());
      // A base that does not parse drops the whole case, so every kept case has either no base or
      // a usable one.
      if (!c.base) continue;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

void run(benchmark::State& state, const std::vector<Case>& cases) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& c : cases) {
      // Inputs that fail to parse still count towards per_url; only successful ones add their
      // serialised length to bytes.
      auto url = Url::parse(c.input, c.base ? &*c.base : nullptr);
      if (url) bytes += url->href().size();
      benchmark::DoNotOptimize(url);
    }
  }
  // Keeps the sum of href() lengths alive so serialising is not optimised away.
  benchmark::DoNotOptimize(bytes);
  const auto urls = static_cast<double>(state.iterations() * cases.size());
  // kIsRate divides the URL count by elapsed time and kInvert turns that rate into time per URL.
  state.counters["per_url"] = benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The data file is the compiled default, overridden by $URL_TEST_DATA, then by argv[1];
  // Initialize has already removed the flags it knows, so argv[1] is the first other argument.
  std::string file = URL_TEST_DATA_DEFAULT;
  if (const char* env = std::getenv("URL_TEST_DATA")) file = env;
  if (argc > 1) file = argv[1];

  // Static, so the capture-free lambda can refer to it after main registers the benchmark.
  static const std::vector<Case> wpt = load_cases(file);
  if (wpt.empty()) {
    std::cout << "URL test data not found at " << file << "; skipping the test-data benchmark\n";
  } else {
    benchmark::RegisterBenchmark("url_parse_serialise/test_data", [](benchmark::State& s) { run(s, wpt); });
  }

  // Absolute addresses are parsed with no base; relative ones are resolved against the app page
  // address.
  static const std::vector<Case> typical = [] {
    std::vector<Case> cases;
    const auto app = Url::parse("http://localhost:4370/app/index.html");
    for (const char* input : {"http://localhost:4370/", "http://127.0.0.1:5180/api/status?x=1",
                              "tessellane://pages/quick/quick.html", "tessellane://pages/editor/editor.html#a",
                              "https://example.com/docs/guide.html?lang=en#install", "file:///home/u/Pictures/a.png"}) {
      cases.push_back({input, std::nullopt});
    }
    for (const char* input : {"settings.html", "../assets/logo.png?v=2", "#sin-wsl", "/api/mode"}) {
      cases.push_back({input, app});
    }
    return cases;
  }();
  // Registered whether or not the data file was found.
  benchmark::RegisterBenchmark("url_parse_serialise/program_urls", [](benchmark::State& s) { run(s, typical); });

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
