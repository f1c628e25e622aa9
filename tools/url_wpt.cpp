// Runs the URL parser over a file of URL test cases (a JSON array of objects
// with input, base and either failure or the expected components) and prints
// each case that differs, then "N passed, M failed".
// Exit: 0 all passed, 1 some failed, 2 unreadable file, 77 file missing.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/url.h"

using tessellane_desktop::shell::Url;

namespace {

std::string quoted(const std::string& s) { return nlohmann::json(s).dump(); }

// Returns the first differing component as "name: got X, want Y", or "".
std::string compare(const Url& url, const nlohmann::json& want) {
  const std::pair<const char*, std::string> got[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},         {"origin", url.origin()},
  };
  for (const auto& [name, value] : got) {
    if (!want.contains(name)) continue;  // origin is optional
    const auto& expected = want[name];
    if (!expected.is_string() || expected.get<std::string>() != value) {
      return std::string(name) + ": got " + quoted(value) + ", want " + expected.dump();
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url-wpt <urltestdata.json>\n";
    return 2;
  }
  const std::filesystem::path file = argv[1];
  if (!std::filesystem::exists(file)) {
    std::cout << "skipped: " << file.string() << " not found\n";
    return 77;
  }
  std::ifstream stream(file);
  const nlohmann::json cases = nlohmann::json::parse(stream, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    std::cerr << file.string() << ": not a JSON array of test cases\n";
    return 2;
  }

  int passed = 0, failed = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test.value("input", "");
    const bool has_base = test.contains("base") && test["base"].is_string();
    const std::string base = has_base ? test["base"].get<std::string>() : "";
    const bool expect_failure = test.value("failure", false);

    std::optional<Url> url = has_base ? Url::parse(input, base) : Url::parse(input);
    std::string problem;
    if (expect_failure) {
      if (url) problem = "parsed as " + quoted(url->href()) + ", want failure";
    } else if (!url) {
      problem = "failed, want " + test.value("href", std::string());
    } else {
      problem = compare(*url, test);
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << quoted(input) << (has_base ? " against " + quoted(base) : "") << ": "
                << problem << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed > 0 ? 1 : 0;
}
