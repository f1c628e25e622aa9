// Fuzzes the user-dirs.dirs reader.
// Input: a flags byte, an absolute path's text after its "/" up to the first
// newline, then noise lines. The path is written as xdg-user-dirs writes it
// (quoted, a backslash before backslash and double quote; or below "$HOME"),
// among the noise and after commented and malformed assignments, and must
// read back as it was. The whole input read as a file gives nothing or an
// absolute path no longer than the input and the home together.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/folders.h"

using tessellane_desktop::platform::pictures_folder_from_user_dirs;
using tess_fuzz::expect;

namespace {

const std::filesystem::path kHome = "/home/fuzz \"user\"\\x";

enum Flags : std::uint8_t {
  kBelowHome = 1,     // "$HOME/..." instead of the absolute path
  kEscapeShell = 2,   // a backslash before $ and ` too, as the shell reads them
  kCrLf = 4,          // lines end in CR LF
  kBlanks = 8,        // blanks before the key and before "="
  kNoiseAfter = 16,   // the noise lines again after the assignment, commented out
};

std::string quoted_value(std::string_view text, bool escape_shell) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"' || (escape_shell && (c == '$' || c == '`'))) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto any = pictures_folder_from_user_dirs(input, kHome);
  if (any) {
    expect(any->is_absolute(), "a path that is not absolute", any->native(), input);
    expect(any->native().size() <= input.size() + kHome.native().size(), "a path longer than input and home",
           any->native(), input);
  }

  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest = input.substr(1);
  const auto newline = rest.find('\n');
  const std::string tail = "/" + std::string(rest.substr(0, newline));
  const std::string_view noise = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  const std::string eol = (flags & kCrLf) ? "\r\n" : "\n";
  const std::string blanks = (flags & kBlanks) ? " \t" : "";

  std::string file(noise);
  file += eol;
  file += "# XDG_PICTURES_DIR=\"/commented\"" + eol;
  file += "XDG_PICTURES_DIR=\"relative\"" + eol;
  file += "XDG_PICTURES_DIR=\"$HOMEX/y\"" + eol;
  file += blanks + "XDG_PICTURES_DIR" + blanks + "=\"";
  file += (flags & kBelowHome) ? "$HOME" : "";
  file += quoted_value(tail, flags & kEscapeShell);
  file += "\"" + eol;
  file += "XDG_PICTURES_DIR=\"/unterminated" + eol;
  file += "XDG_VIDEOS_DIR=\"$HOME/Videos\"" + eol;
  if (flags & kNoiseAfter) {
    for (std::string_view lines = noise; !lines.empty();) {
      const auto end = lines.find('\n');
      file += "#" + std::string(lines.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      lines.remove_prefix(end + 1);
    }
  }

  const std::string expected = (flags & kBelowHome) ? kHome.native() + tail : tail;
  const auto found = pictures_folder_from_user_dirs(file, kHome);
  expect(found.has_value(), "the written path is not found", file);
  expect(found->native() == expected, "the path does not read back", found->native(), expected);
  return 0;
}
