#pragma once

#include <cstddef>

#include <caf/actor_system.hpp>

/// The most of one printed piece that reaches standard output.
constexpr size_t max_console_piece = 1024;

/// Sends everything that the actors of `sys` print through CAF (its default
/// handlers' notes of unexpected and down messages)
/// to one actor of the service, which writes each piece to standard output
/// with its control characters written visibly, cut after
/// `max_console_piece` bytes, each piece as a note about what a peer sent,
/// within their budget (`common/peer_notes.hpp`). Those notes carry what a
/// client sent, to any actor of the process, CAF's own too, as often as it
/// sends it: terminal escapes, carriage returns, lines of its own, and as
/// much of it as it sent.
void guard_console_output(caf::actor_system& sys);
