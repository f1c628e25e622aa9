/*
 * Fills 16 bytes from getrandom, retrying on EINTR and on short reads. It then writes each byte as
 * two lowercase hex digits, high nibble first.
 */
#include "shell/run_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "shell/app.h"

namespace tessellane_desktop::shell {

std::string generate_run_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interrupt goes to fatal with the system's reason text.
      fatal(std::string("no random source for the run key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 0xf];
  }
  return key;
}

}  // namespace tessellane_desktop::shell
