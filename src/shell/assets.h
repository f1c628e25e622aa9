#pragma once
// Reading the files of an embedded table whole, as the local origin serves them.
#include <string>
#include <string_view>

#include "shell/embedded.h"
#include "shell/result.h"

namespace tessellane_desktop::shell {

// The original bytes of the file under `key` ("/quick/quick.html"): Brotli
// streams are decompressed and checked against the recorded size.
Result<std::string> read_asset(const EmbeddedTable& table, std::string_view key);

}  // namespace tessellane_desktop::shell
