/*
 * Works out which folders may hold the user's screenshots. screenshot_folder_candidates puts first
 * the folder the system records, either a path or a registry tool's text output whose %NAME%
 * references are expanded. Then come "Screenshots" and "Capturas de pantalla" under each pictures
 * folder. existing_distinct_folders keeps the candidates that exist as folders, once each by
 * path_key. find_screenshot_folders joins the two with the live platform values.
 */
#include "capture/screenshot_folders.h"

#include "common/text.h"
#include "capture/path_compare.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tessellane_desktop::capture {

std::optional<std::string> environment_value(std::string_view name) {
  // Names the system cannot look up as such ("A=B" would match inside
  // another variable's entry) count as unset.
  if (name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) return std::nullopt;
  auto value = platform::env_var(name);
  // A value that is not valid UTF-8 counts as unset too, so expansion only inserts valid text.
  if (!value || !common::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> registry_value_text(std::string_view tool_output) {
  // Lossy conversion lets a stray byte pass without stopping the scan.
  const std::string text = common::utf8_lossy(tool_output);
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Only a line ended by a newline loses a trailing carriage return; the trim below also removes
    // white space at the value's end.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("REG_") == std::string_view::npos) continue;
    // Only the first line with a type marker counts, useful or not.
    std::size_t marker = line.find("REG_EXPAND_SZ");
    std::size_t marker_length = 13;
    if (marker == std::string_view::npos) {
      marker = line.find("REG_SZ");
      marker_length = 6;
    }
    // A first marked line of another type, such as REG_DWORD, ends the search with nothing.
    if (marker == std::string_view::npos) return std::nullopt;
    // Example: "    Name    REG_EXPAND_SZ    %USERPROFILE%\Pictures" yields
    // "%USERPROFILE%\Pictures" once the text after the marker is trimmed.
    return std::string(common::trim_white_space(line.substr(marker + marker_length)));
  }
  return std::nullopt;
}

std::optional<std::string> expand_percent_references(std::string text, const EnvLookup& lookup) {
  // Each round replaces the first %...% pair and rescans from the start, so an inserted value may
  // bring references of its own.
  for (int expansions = 0;; ++expansions) {
    const auto open = text.find('%');
    if (open == std::string::npos) return text;
    const auto close = text.find('%', open + 1);
    if (close == std::string::npos) return text;
    const std::string_view name = std::string_view(text).substr(open + 1, close - open - 1);
    // An empty name, a lone "%" or an unset name stops expansion and keeps the text as it stands,
    // later references included.
    if (name.empty()) return text;
    const auto value = lookup(name);
    if (!value) return text;
    // The limit is checked only once a reference would actually be expanded, so text that would
    // stop anyway still comes back. A value naming itself would loop, and the count ends that with
    // nothing.
    if (expansions == kMaxExpansions) return std::nullopt;
    text.replace(open, close - open + 1, *value);
    if (text.size() > kMaxExpandedLength) return std::nullopt;
  }
}

std::vector<std::filesystem::path> screenshot_folder_candidates(const platform::ScreenshotsFolderRecord& record,
                                                                const std::filesystem::path& home,
                                                                const std::filesystem::path& pictures,
                                                                const EnvLookup& lookup) {
  std::vector<std::filesystem::path> candidates;
  // A record holding neither alternative adds no recorded candidate; the fixed ones below still
  // follow.
  if (const auto* output = std::get_if<platform::RegistryToolOutput>(&record)) {
    if (auto value = registry_value_text(output->bytes)) {
      if (auto expanded = expand_percent_references(std::move(*value), lookup))
        candidates.emplace_back(std::move(*expanded));
    }
  } else if (const auto* folder = std::get_if<std::filesystem::path>(&record)) {
    // A path is a path: no text rules, no percent references.
    candidates.push_back(*folder);
  }
  std::vector<std::filesystem::path> parents = {pictures};
  // Home/Pictures is added only when its components differ from the pictures folder's, so the
  // usual layout is not listed twice.
  if (const auto plain = home / "Pictures"; !same_path(plain, pictures)) parents.push_back(plain);
  const std::filesystem::path onedrive = home / "OneDrive";
  parents.push_back(onedrive / "Pictures");
  parents.push_back(onedrive / "Im\xC3\xA1genes");
  for (const auto& parent : parents) {
    // The order of candidates is kept through existing_distinct_folders, so the recorded folder
    // comes first when it exists.
    candidates.push_back(parent / "Screenshots");
    candidates.push_back(parent / "Capturas de pantalla");
  }
  return candidates;
}

std::vector<std::filesystem::path> existing_distinct_folders(const std::vector<std::filesystem::path>& candidates) {
  std::vector<std::filesystem::path> kept;
  for (const auto& candidate : candidates) {
    const auto info = platform::file_info(candidate);
    // Paths that are missing or cannot be read are dropped, and so are entries that are not
    // folders.
    if (!info || !info->is_folder) continue;
    bool known = false;
    // Each candidate is compared with every kept folder; the first spelling of a path wins.
    for (const auto& folder : kept) known = known || same_path(folder, candidate);
    if (!known) kept.push_back(candidate);
  }
  return kept;
}

std::vector<std::filesystem::path> find_screenshot_folder_candidates() {
  // Without a profile folder, home is empty and the home-based candidates become relative paths
  // such as "Pictures/Screenshots".
  const std::filesystem::path home = platform::user_profile_folder().value_or(std::filesystem::path());
  const std::filesystem::path pictures = platform::pictures_folder().value_or(home / "Pictures");
  // environment_value serves as the lookup, so references resolve against the process environment.
  return screenshot_folder_candidates(platform::screenshots_folder_record(), home, pictures, environment_value);
}

std::vector<std::filesystem::path> find_screenshot_folders() {
  return existing_distinct_folders(find_screenshot_folder_candidates());
}

}  // namespace tessellane_desktop::capture
