#pragma once
// Reading the files of an embedded table whole: the pages as the local origin
// serves them, and the program's own scripts and configuration.
#include <string>
#include <string_view>

#include "shell/embedded.h"
#include "shell/result.h"

namespace tessellane_desktop::shell {

// The original bytes of the file under `key` ("/quick/quick.html"): Brotli
// streams are decompressed and checked against the recorded size.
Result<std::string> read_asset(const EmbeddedTable& table, std::string_view key);

// The text of a file the program needs (a page script, the built-in
// configuration). One that is missing or corrupt is a broken build: the
// program says which and ends with status 101, rather than run without it.
std::string embedded_text(const EmbeddedTable& table, std::string_view key);

}  // namespace tessellane_desktop::shell
