// Fuzzes the page channel's framing as the program reads it from a web
// process: the input is the byte stream. Every frame handed over must lie
// inside the input, and every call or answer that reads must write back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/gtk/web_process/page_channel.h"

namespace pc = tessellane_desktop::page_channel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t seen = 0;
  const auto used = pc::split_frames(in, [&](std::string_view body) {
    if (body.data() < in.data() || body.data() + body.size() > in.data() + in.size()) std::abort();
    seen += 4 + body.size();
    if (const auto call = pc::read_call(body); call && pc::call_body(*call) != body) {
      std::fprintf(stderr, "a call does not write back to its bytes\n");
      std::abort();
    }
    if (const auto answer = pc::read_answer(body); answer && pc::answer_body(*answer) != body) {
      std::fprintf(stderr, "an answer does not write back to its bytes\n");
      std::abort();
    }
    return true;
  });
  if (used && (*used != seen || *used > size)) std::abort();
  return 0;
}
