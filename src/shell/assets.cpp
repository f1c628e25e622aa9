/*
 * Turns embedded table entries back into their original bytes: raw entries are copied as stored,
 * and Brotli ones are decompressed into a buffer of the recorded size. embedded_text makes any
 * failure fatal.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include "shell/app.h"

namespace tessellane_desktop::shell {

Result<std::string> read_asset(const EmbeddedTable& table, std::string_view key) {
  const EmbeddedFile* file = table.find(key);
  if (!file) return fail("no embedded file " + std::string(key));
  if (!file->brotli) return std::string(reinterpret_cast<const char*>(file->data.data()), file->data.size());

  // out_size carries the buffer's capacity in and the decoded length out, so a shorter result also
  // counts as corrupt.
  std::string out(file->size, '\0');
  std::size_t out_size = out.size();
  // A stream longer than recorded runs out of room and fails.
  if (BrotliDecoderDecompress(file->data.size(), file->data.data(), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != file->size)
    return fail("embedded file " + std::string(key) + " is corrupt");
  return out;
}

std::string embedded_text(const EmbeddedTable& table, std::string_view key) {
  auto text = read_asset(table, key);
  if (!text) fatal("the program is incomplete: " + text.error().message);
  return std::move(text).value();
}

}  // namespace tessellane_desktop::shell
