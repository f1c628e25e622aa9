// The page channel's frames and its stream over a real socket pair, on the
// thread's GLib main context.
#include "shell/gtk/web_process/page_channel.h"
#include "support/patience.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

namespace pc = tessellane_desktop::page_channel;
using namespace std::string_literals;

namespace {

// A frame is a 4-byte length written by put_u32, followed by the body. frame("one") is 7 bytes and
// frame("") is 4.
std::string frame(std::string_view body) {
  std::string out;
  pc::detail::put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

// Runs the default main context until `done` (or far longer than it takes).
bool run_until(const std::function<bool()>& done) {
  // Each poll runs one non-blocking iteration of the thread's default context, which drives every
  // stream opened on this thread.
  return tessellane_desktop::test_support::eventually([&] {
    g_main_context_iteration(nullptr, FALSE);
    return done();
  }, std::chrono::microseconds(200));
}

// Gives whatever might still come a tenth of a second to arrive.
void drain() {
  // Waits a fixed 100 ms of monotonic time, iterating every millisecond, so that a stray second
  // callback would show up in the counts.
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 10;
  while (g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

struct Pair {
  int ends[2] = {-1, -1};
  // A connected pair of Unix stream sockets; each end is an ordinary fd that a stream can own.
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pair() {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  // Hands the fd over and leaves -1, so the destructor does not close an fd that a stream or the
  // test now owns.
  int take(int i) { return std::exchange(ends[i], -1); }
};

TEST(PageChannelFrames, CallsAndAnswersReadBackWholeAndMalformedBodiesAreRefused) {
  // Both strings carry embedded NULs through the s literal. Fields are length-prefixed, so the
  // NULs must survive the round trip.
  const std::string url = "tessellane://pages/a\0b"s, text = "[\"k\",\"c\",{}]\0tail"s;
  const pc::Call call{7, true, url, text};
  const std::string call_bytes = pc::call_body(call);
  const auto read = pc::read_call(call_bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 7u);
  EXPECT_TRUE(read->top_frame);
  EXPECT_EQ(read->document_url, call.document_url);
  EXPECT_EQ(read->text, call.text);

  const std::string refusal = "no\0pe"s;
  const std::string answer_bytes = pc::answer_body({9, false, refusal});
  const auto answer = pc::read_answer(answer_bytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 9u);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "no\0pe"s);

  // A call with URL "abc" and empty text, cut short by one byte, so the declared URL length runs
  // past the end of the body.
  std::string url_too_long = pc::call_body({1, false, "abc", ""});
  url_too_long.resize(url_too_long.size() - 1);
  // Each body is truncated somewhere, either in a fixed field or inside a length-prefixed field,
  // and each one is refused.
  for (const std::string& body : {""s, "\1\0\0"s, "\1\0\0\0"s, "\1\0\0\0\2\0\0\0\0"s, "\1\0\0\0\1\0\0"s, url_too_long})
    EXPECT_FALSE(pc::read_call(body)) << testing::PrintToString(body);
  // The last body declares a 7-byte text but carries only 4 bytes.
  for (const std::string& body : {""s, "\1\0\0\0"s, "\1\0\0\0\7text"s})
    EXPECT_FALSE(pc::read_answer(body)) << testing::PrintToString(body);
}

TEST(PageChannelFrames, SplittingTakesWholeFramesOnlyAndRefusesAnOversizeLength) {
  std::vector<std::string> seen;
  const auto collect = [&](std::string_view body) {
    seen.emplace_back(body);
    return true;
  };
  const std::string two = frame("one") + frame("") + frame("three");
  // two is 7 + 4 + 9 = 20 bytes. The trailing two bytes are half a length, so only 20 are reported
  // consumed and the caller keeps the rest.
  EXPECT_EQ(pc::split_frames(two + "\5\0"s, collect), two.size());  // a length cut short waits
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "", "three"}));

  seen.clear();
  // The second piece is the 4-byte length plus 2 of the 5 body bytes, so only frame("one")'s 7
  // bytes count.
  EXPECT_EQ(pc::split_frames(frame("one") + frame("three").substr(0, 6), collect), 7u);  // a body cut short waits
  EXPECT_EQ(seen, std::vector<std::string>{"one"});

  std::string oversize;
  pc::detail::put_u32(oversize, static_cast<std::uint32_t>(pc::kMaxFrame + 1));
  // An oversize length fails the whole split, even though a good frame came before it.
  EXPECT_FALSE(pc::split_frames(frame("x") + oversize, [](std::string_view) { return true; }));

  int handed = 0;
  // handed reaches 1 (keep going), then 2 (stop). The stopping frame still counts as consumed: 7 +
  // 4 = 11 bytes.
  EXPECT_EQ(pc::split_frames(two, [&](std::string_view) { return ++handed < 2; }), 11u);  // stops when told
}

TEST(PageChannelStream, FramesCrossInOrderBothWaysLargeOnesAndNulsIncluded) {
  Pair pair;
  std::vector<std::string> at_a, at_b;
  // The stream takes ownership of the fd; a null close callback is accepted.
  auto a = pc::FrameStream::open(
      pair.take(0), [&](pc::FrameStream&, std::string_view body) { at_a.emplace_back(body); }, nullptr);
  auto b = pc::FrameStream::open(
      pair.take(1), [&](pc::FrameStream&, std::string_view body) { at_b.emplace_back(body); }, nullptr);
  // Far more than a socket buffer holds: written in pieces as the peer reads.
  std::string large(8 << 20, 'x');
  large[12345] = '\0';
  ASSERT_TRUE(a->send("first"));
  ASSERT_TRUE(a->send(large));
  ASSERT_TRUE(a->send("\0last"s));
  ASSERT_TRUE(b->send("answer"));
  // Both ends run on this thread's default context, so one loop drives a's writes and b's reads in
  // turn.
  ASSERT_TRUE(run_until([&] { return at_b.size() == 3 && at_a.size() == 1; }));
  EXPECT_EQ(at_b[0], "first");
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing two 8 MiB strings on a
  // mismatch.
  EXPECT_TRUE(at_b[1] == large);
  EXPECT_EQ(at_b[2], "\0last"s);
  EXPECT_EQ(at_a[0], "answer");
}

TEST(PageChannelStream, APeerThatGoesOrBreaksTheFramingEndsTheStreamOnce) {
  {
    Pair pair;
    std::vector<std::string> seen;
    int closed = 0;
    auto stream = pc::FrameStream::open(
        pair.take(0), [&](pc::FrameStream&, std::string_view body) { seen.emplace_back(body); },
        [&](pc::FrameStream&) { ++closed; });
    const std::string bytes = frame("before") + frame("go");
    ASSERT_EQ(write(pair.ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the peer right after writing checks that frames already sent arrive before the
    // stream ends.
    close(pair.take(1));
    ASSERT_TRUE(run_until([&] { return closed > 0; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "go"}));  // what came before the end still counts
    EXPECT_FALSE(stream->is_open());
    EXPECT_FALSE(stream->send("late"));
    drain();
    // Even after the drain, the close callback has fired exactly once.
    EXPECT_EQ(closed, 1);
  }
  {
    Pair pair;
    int frames = 0, closed = 0;
    auto stream = pc::FrameStream::open(pair.take(0), [&](pc::FrameStream&, std::string_view) { ++frames; },
                                        [&](pc::FrameStream&) { ++closed; });
    std::string bad;
    // 0xFFFFFFFF is far above kMaxFrame, so the stream ends without handing on a frame.
    pc::detail::put_u32(bad, 0xFFFFFFFFu);
    bad += "junk";
    ASSERT_EQ(write(pair.ends[1], bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    ASSERT_TRUE(run_until([&] { return closed > 0; }));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(stream->is_open());
  }
}

TEST(PageChannelStream, AnOwnerThatClosesWhileHandlingAFrameHearsNothingMore) {
  Pair pair;
  std::vector<std::string> seen;
  int closed = 0;
  // Declared before open, so the frame handler can reach the stream through its reference capture.
  std::shared_ptr<pc::FrameStream> stream;
  stream = pc::FrameStream::open(
      pair.take(0),
      [&](pc::FrameStream&, std::string_view body) {
        seen.emplace_back(body);
        // Closing and dropping the last owner inside the handler means "two" and "three", which
        // arrived in the same read, must not be delivered. The owner's own close does not run the
        // close callback.
        stream->close();
        stream.reset();  // the last owner lets go mid-batch
      },
      [&](pc::FrameStream&) { ++closed; });
  const std::string bytes = frame("one") + frame("two") + frame("three");
  ASSERT_EQ(write(pair.ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_TRUE(run_until([&] { return !stream; }));
  drain();
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_EQ(closed, 0);
  // The peer sees the end.
  char byte;
  // A read of 0 is end of file, showing the stream closed its fd when its owner let go.
  EXPECT_EQ(read(pair.ends[1], &byte, 1), 0);
}

}  // namespace
