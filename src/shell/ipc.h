#pragma once
// A command call from a page, and the one answer that settles its promise.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.h"

namespace tessellane_desktop::shell {

class AppHandle;

// The arguments of a call: JSON, or a raw byte payload.
using Payload = std::variant<Json, std::vector<unsigned char>>;

// What a runtime hands the framework for one call, before any check.
struct IpcRequest {
  std::string window_label;  // the calling window (one webview per window, same label)
  // Who sent it, as the web engine reports it (never as the message says):
  // whether the window's top-level document, and that document's address.
  bool from_top_frame = false;
  std::string page_url;
  std::string key;           // the run key the page's script presented
  std::string command;
  Payload payload;
};

// Settles one page promise. Copies share one state: only the first answer
// counts, whichever thread gives it; the runtime settles it on the event loop.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;
  Responder();  // answers go nowhere (but answered() tells)
  explicit Responder(Sink sink);

  // Resolves with the parsed value of a compact JSON text ("null", a record...).
  void resolve(std::string json_text) const;
  // Resolves with null: the answer of commands without a result.
  void resolve_null() const { resolve("null"); }
  // Rejects with a string.
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A permitted call as the command handler receives it.
struct Invoke {
  std::string command;
  Payload payload;
  std::string window_label;
  std::string page_url;
  Responder responder;
};

// Returns whether it took the command (false: the framework rejects with
// "Command <name> not found").
using CommandHandler = std::function<bool(const AppHandle&, Invoke)>;

}  // namespace tessellane_desktop::shell
