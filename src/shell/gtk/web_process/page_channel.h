#pragma once
// The page channel: the private socket between a web page in a WebKit web
// process and its window in the program, over which the page bridge's calls
// and their answers travel. The web process's half (page_bridge.cpp) makes
// the socket pair on a page's first call and hands one end to its window in a
// WebKit message to that window's view, so an end belongs to exactly the view
// WebKit delivered it to; after that, calls go straight from the web
// process's main loop to the program's and back, without WebKit's own
// message queues (one wake-up each way instead of three).
//
// A frame is a 32-bit length (host order: both ends are on one machine) and
// that many bytes:
//   call    (page -> window): id u32, top frame u8, document address length
//           u32, the address, the call's text (the rest)
//   answer  (window -> page): id u32, ok u8, the answer's text (the rest)
//
// Header-only: both the program and the web-process module build it, and the
// module links nothing of the program's.
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessellane_desktop::page_channel {

// The name of the WebKit message that carries a page's end of the channel.
inline constexpr const char* kOpenMessage = "shell-page-channel";
// Larger frames are refused: a page's call is refused in its own web process
// before it is sent, and a broken peer cannot make the other side buffer
// without end. Room for the largest answer (a capture's data URL) and for an
// edited capture sent back (byte payloads travel as base64 inside calls).
inline constexpr std::size_t kMaxFrame = std::size_t{128} << 20;

struct Call {
  std::uint32_t id = 0;
  bool top_frame = false;
  std::string_view document_url;
  std::string_view text;
};

struct Answer {
  std::uint32_t id = 0;
  bool ok = false;
  std::string_view text;
};

namespace detail {
inline void put_u32(std::string& out, std::uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}
inline bool take_u32(std::string_view& in, std::uint32_t& value) {
  if (in.size() < 4) return false;
  std::memcpy(&value, in.data(), 4);
  in.remove_prefix(4);
  return true;
}
inline bool take_flag(std::string_view& in, bool& value) {
  if (in.empty() || static_cast<unsigned char>(in[0]) > 1) return false;
  value = in[0] == 1;
  in.remove_prefix(1);
  return true;
}
}  // namespace detail

inline std::string call_body(const Call& call) {
  std::string body;
  body.reserve(9 + call.document_url.size() + call.text.size());
  detail::put_u32(body, call.id);
  body.push_back(call.top_frame ? 1 : 0);
  detail::put_u32(body, static_cast<std::uint32_t>(call.document_url.size()));
  body.append(call.document_url);
  body.append(call.text);
  return body;
}

inline std::string answer_body(const Answer& answer) {
  std::string body;
  body.reserve(5 + answer.text.size());
  detail::put_u32(body, answer.id);
  body.push_back(answer.ok ? 1 : 0);
  body.append(answer.text);
  return body;
}

// The views point into `body`.
inline std::optional<Call> read_call(std::string_view body) {
  Call call;
  std::uint32_t url_size = 0;
  if (!detail::take_u32(body, call.id) || !detail::take_flag(body, call.top_frame) ||
      !detail::take_u32(body, url_size) || url_size > body.size())
    return std::nullopt;
  call.document_url = body.substr(0, url_size);
  call.text = body.substr(url_size);
  return call;
}

inline std::optional<Answer> read_answer(std::string_view body) {
  Answer answer;
  if (!detail::take_u32(body, answer.id) || !detail::take_flag(body, answer.ok)) return std::nullopt;
  answer.text = body;
  return answer;
}

// Hands each whole frame at the front of `in` to `on_frame` while it returns
// true; answers how many bytes those frames took, or nothing when a frame
// says it is larger than kMaxFrame (the peer broke the framing).
template <typename OnFrame>
std::optional<std::size_t> split_frames(std::string_view in, OnFrame&& on_frame) {
  std::size_t used = 0;
  for (;;) {
    std::string_view rest = in.substr(used);
    std::uint32_t size = 0;
    if (!detail::take_u32(rest, size)) return used;
    if (size > kMaxFrame) return std::nullopt;
    if (rest.size() < size) return used;
    used += 4 + size;
    if (!on_frame(rest.substr(0, size))) return used;
  }
}

// One end of the socket on the thread's default GLib main context: frames out,
// buffered while the socket is full; frames in, handed over whole.
//
// Owners hold it by shared_ptr and call close() when they let it go: a frame
// handler may drop the last owner (a call that closes its window), and a
// stream that is closed hands over nothing more, not even the frames already
// read.
class FrameStream : public std::enable_shared_from_this<FrameStream> {
 public:
  // Both are told which stream it is.
  using OnFrame = std::function<void(FrameStream& from, std::string_view body)>;
  using OnClosed = std::function<void(FrameStream& gone)>;

  // Takes `fd` (made non-blocking here). `on_closed` runs once, when the peer
  // has gone or broke the framing; not after close().
  static std::shared_ptr<FrameStream> open(int fd, OnFrame on_frame, OnClosed on_closed) {
    std::shared_ptr<FrameStream> stream(new FrameStream(fd, std::move(on_frame), std::move(on_closed)));
    stream->read_source_ = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                         stream.get());
    return stream;
  }

  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;
  ~FrameStream() { close(); }

  bool is_open() const { return fd_ >= 0; }

  // False when the stream is closed or the body too large to send.
  bool send(std::string_view body) {
    if (fd_ < 0 || body.size() > kMaxFrame) return false;
    detail::put_u32(out_, static_cast<std::uint32_t>(body.size()));
    out_.append(body);
    if (!write_source_) flush();
    return true;
  }

  void close() {
    if (read_source_) g_source_remove(read_source_);
    if (write_source_) g_source_remove(write_source_);
    read_source_ = write_source_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();  // what was read stays: a frame being handled points into it
  }

 private:
  FrameStream(int fd, OnFrame on_frame, OnClosed on_closed)
      : fd_(fd), on_frame_(std::move(on_frame)), on_closed_(std::move(on_closed)) {
    g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
  }

  // Writes what the socket takes; the rest waits for it to drain.
  void flush() {
    while (out_sent_ < out_.size()) {
      const ssize_t n = ::send(fd_, out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL);
      if (n > 0) {
        out_sent_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!write_source_) write_source_ = g_unix_fd_add(fd_, G_IO_OUT, on_writable, this);
        return;
      } else {
        return;  // the peer is gone: the read side reports it
      }
    }
    out_sent_ = 0;
    release_if_large(out_);
    if (write_source_) g_source_remove(write_source_);
    write_source_ = 0;
  }

  // A buffer emptied after a large frame gives its memory back: a stream
  // lives as long as its page, mostly idle.
  static void release_if_large(std::string& buffer) {
    if (buffer.capacity() > 64 * 1024)
      std::string().swap(buffer);
    else
      buffer.clear();
  }

  static gboolean on_writable(gint, GIOCondition, gpointer data) {
    auto* stream = static_cast<FrameStream*>(data);
    stream->write_source_ = 0;  // flush() adds a new one if it must wait again
    stream->flush();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto self = static_cast<FrameStream*>(data)->shared_from_this();
    bool broken = false;
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(self->fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        self->in_.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        broken = true;  // end of stream or an error
        break;
      }
    }
    // Every whole frame read so far, in order, while the stream stays open.
    const auto used = split_frames(self->in_, [&](std::string_view body) {
      self->on_frame_(*self, body);
      return self->fd_ >= 0;
    });
    if (self->fd_ < 0) return G_SOURCE_REMOVE;  // closed by its owner meanwhile
    if (used) {
      self->in_.erase(0, *used);
      if (self->in_.empty()) release_if_large(self->in_);
    } else {
      broken = true;
    }
    if (!broken) return G_SOURCE_CONTINUE;
    self->read_source_ = 0;
    OnClosed on_closed = std::move(self->on_closed_);
    self->close();
    if (on_closed) on_closed(*self);
    return G_SOURCE_REMOVE;
  }

  int fd_;
  guint read_source_ = 0;
  guint write_source_ = 0;
  std::string in_;
  std::string out_;
  std::size_t out_sent_ = 0;
  OnFrame on_frame_;
  OnClosed on_closed_;
};

}  // namespace tessellane_desktop::page_channel
