// Fuzzes the backend-mode file rule and the Unicode rules under it, with ICU
// as the reference: UTF-8 validity as ICU's strict decoding sees it,
// trimming by the White_Space property, and trimming of any bytes (valid or
// not) answering a part of its input without reading outside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/mode.h"
#include "common/text.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "unicode_reference.h"

using namespace tessellane_desktop::backend;
using tessellane_desktop::common::is_valid_utf8;
using tessellane_desktop::common::trim_white_space;
using tess_fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = tess_fuzz::icu_valid_utf8(bytes);
  expect(is_valid_utf8(bytes) == valid, valid ? "valid UTF-8 refused" : "invalid UTF-8 accepted", bytes);

  const std::string_view trimmed = trim_white_space(bytes);
  expect(trimmed.data() >= bytes.data() && trimmed.data() + trimmed.size() <= bytes.data() + bytes.size(),
         "trimming answers text outside its input", bytes);
  const std::string_view reference = tess_fuzz::icu_trim_white_space(bytes);
  expect(trimmed.data() == reference.data() && trimmed.size() == reference.size(), "trimming differs from ICU's",
         trimmed, reference);

  const std::string mode_text = trimmed_mode_text(bytes);
  expect(mode_text == (valid ? reference : std::string_view()), "mode text differs from the rule", mode_text, bytes);

  const std::optional<std::string> file(std::in_place, bytes);
  const bool says_wsl = valid && reference == "wsl";
  for (const bool native : {false, true}) {
    expect(wsl_mode_from_file(file, native) == (says_wsl || !native), "mode from file differs from the rule", bytes);
    expect(wsl_mode_from_file(std::nullopt, native) == !native, "mode without a file differs from the rule");
  }
  return 0;
}
