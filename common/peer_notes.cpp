#include "common/peer_notes.hpp"

peer_note_budget::peer_note_budget(clock now) : now_(std::move(now)) {
  // nop
}

bool peer_note_budget::admit() {
  const auto now = now_();
  if (!open_ || now - opened_ >= window) {
    if (left_out_ > 0)
      spdlog::warn("... {} more notes about what peers sent were left out", left_out_);
    open_ = true;
    opened_ = now;
    written_ = 0;
    left_out_ = 0;
  }
  if (written_ < lines_per_window) {
    ++written_;
    return true;
  }
  ++left_out_;
  return false;
}

peer_note_budget& peer_notes() {
  // Never destroyed: the threads of the actor system and its multiplexer may
  // still write a note while the process's statics go.
  static auto* budget = new peer_note_budget;
  return *budget;
}
