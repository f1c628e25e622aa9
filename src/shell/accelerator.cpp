/*
 * Turns shortcut text into an Accelerator. The text is split at each '+', and each part is trimmed
 * and lowered. Modifier words set flags, and the single remaining part goes through key_name to
 * get its canonical key name, which must come last. The text is kept as given, for messages and
 * for the caller.
 */
#include "shell/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tessellane_desktop::shell {

namespace {

// Trims whitespace at both ends, then lowers each byte. The cast to unsigned char keeps bytes
// above 127 from reaching isspace and tolower as negative values.
std::string lower_trimmed(std::string_view part) {
  while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
  while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
  std::string out(part);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Canonical key name, or "" when `name` names no key.
std::string key_name(const std::string& name) {
  // A single letter or digit names itself. Parts arrive lowered, so "A" has already become "a".
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  // An "f" followed by one or two digits must be 1 to 24 with no leading zero. "f5" and "f24"
  // pass, while "f0", "f05" and "f25" give "". A lone "f" was taken above as a letter.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24 && name[1] != '0') return name;
    return "";
  }
  // Several aliases share one canonical name: "return" and "enter" both give "enter", and
  // "arrowup" gives "up".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kNames{{
      {"space", "space"},         {"enter", "enter"},       {"return", "enter"},     {"tab", "tab"},
      {"escape", "escape"},       {"esc", "escape"},        {"backspace", "backspace"}, {"delete", "delete"},
      {"del", "delete"},          {"insert", "insert"},     {"home", "home"},        {"end", "end"},
      {"pageup", "pageup"},       {"pagedown", "pagedown"}, {"up", "up"},            {"down", "down"},
      {"left", "left"},           {"right", "right"},       {"arrowup", "up"},       {"arrowdown", "down"},
      {"arrowleft", "left"},      {"arrowright", "right"},  {"minus", "minus"},      {"equal", "equal"},
      {"comma", "comma"},         {"period", "period"},     {"slash", "slash"},
  }};
  for (const auto& [alias, canonical] : kNames)
    if (name == alias) return std::string(canonical);
  return "";
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  acc.text = std::string(text);
  std::size_t start = 0;
  bool have_key = false;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // Without a further '+', npos takes the rest of the text. For "ctrl+alt+w" the parts are
    // "ctrl", "alt", "w".
    const std::string part = lower_trimmed(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    // A leading or trailing '+' or a doubled "++" leaves an empty part, so no shortcut can name
    // '+' itself.
    if (part.empty()) return fail("invalid shortcut \"" + acc.text + "\": empty part");
    // This check runs before the part is classified, so anything after the key fails, modifiers
    // included: "w+ctrl" is rejected. A repeated modifier such as "ctrl+ctrl+w" passes.
    if (have_key) return fail("invalid shortcut \"" + acc.text + "\": the key must come last");
    if (part == "ctrl" || part == "control" || part == "cmdorctrl" || part == "commandorcontrol")
      acc.ctrl = true;
    else if (part == "alt" || part == "option")
      acc.alt = true;
    else if (part == "shift")
      acc.shift = true;
    else if (part == "super" || part == "meta" || part == "cmd" || part == "command")
      acc.super = true;
    else {
      acc.key = key_name(part);
      if (acc.key.empty()) return fail("invalid shortcut \"" + acc.text + "\": unknown key \"" + part + "\"");
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached for modifiers only, such as "ctrl+shift".
  if (!have_key) return fail("invalid shortcut \"" + acc.text + "\": no key");
  return acc;
}

}  // namespace tessellane_desktop::shell
