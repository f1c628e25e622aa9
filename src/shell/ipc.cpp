/*
 * Backs Responder with one heap State shared by every copy, holding an atomic flag and the sink.
 * resolve and reject both try to claim the flag first; only the one that wins reaches the sink,
 * and a Responder built without a sink still records the claim.
 */
#include "shell/ipc.h"

#include <atomic>

namespace tessellane_desktop::shell {

struct Responder::State {
  std::atomic<bool> answered{false};
  Sink sink;
};

Responder::Responder() : state_(std::make_shared<State>()) {}

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

namespace {
// Only the first answer reaches the sink, whichever thread gives it.
bool claim(std::atomic<bool>& answered) {
  bool expected = false;
  // Fails when another answer has already set the flag, so at most one caller ever sees true.
  return answered.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}
}  // namespace

void Responder::resolve(std::string json_text) const {
  if (claim(state_->answered) && state_->sink) state_->sink(true, std::move(json_text));
}

void Responder::reject(std::string message) const {
  if (claim(state_->answered) && state_->sink) state_->sink(false, std::move(message));
}

bool Responder::answered() const { return state_->answered.load(std::memory_order_acquire); }

}  // namespace tessellane_desktop::shell
