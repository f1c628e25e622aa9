// Fuzzes the registry tool's output reader and the %NAME% expansion.
// Input: a small environment of "NAME=value" lines, a NUL, then the tool's
// output. The value text is valid UTF-8 with no White_Space at either end;
// an expansion gives nothing or a bounded text, keeps a text without "%" as
// it is, and keeps valid UTF-8 valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "capture/screenshot_folders.h"
#include "fuzz_check.h"
#include "unicode_reference.h"

using namespace tessellane_desktop::capture;
using tess_fuzz::expect;

namespace {

// The environment part: one variable a line, the name up to the first "=".
// Values that are not valid UTF-8 count as unset, as for the real lookup.
std::map<std::string, std::string, std::less<>> fake_environment(std::string_view text) {
  std::map<std::string, std::string, std::less<>> variables;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const auto equals = line.find('=');
    if (equals != std::string_view::npos && tess_fuzz::icu_valid_utf8(line.substr(equals + 1)))
      variables.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return variables;
}

void check_expansion(const std::string& text, const EnvLookup& lookup) {
  const auto expanded = expand_percent_references(text, lookup);
  if (!expanded) return;
  expect(expanded->size() <= std::max(text.size(), kMaxExpandedLength), "expansion grows past its bound", text);
  if (text.find('%') == std::string::npos) expect(*expanded == text, "a text without % changes", text, *expanded);
  if (tess_fuzz::icu_valid_utf8(text))
    expect(tess_fuzz::icu_valid_utf8(*expanded), "expansion of valid UTF-8 is not valid UTF-8", text, *expanded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view output = split == std::string_view::npos ? input : input.substr(split + 1);
  const auto variables = fake_environment(split == std::string_view::npos ? std::string_view() : input.substr(0, split));
  const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };

  if (const auto value = registry_value_text(output)) {
    expect(tess_fuzz::icu_valid_utf8(*value), "value text is not valid UTF-8", *value);
    expect(tess_fuzz::icu_trim_white_space(*value).size() == value->size(), "value text has White_Space at an end",
           *value);
    check_expansion(*value, lookup);
  }
  check_expansion(std::string(output), lookup);
  return 0;
}
