// The service's entry point: starts the actor side and serves until SIGINT
// or SIGTERM, then stops it in order.

#include <csignal>
#include <iostream>

#include <pthread.h>

#include "service/actors/actor_host.hpp"

int main() {
  // Block the stop signals in every thread the actor system starts, so that
  // only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ActorHost host;
  if (host.start_server())
    return 1;
  int sig = 0;
  sigwait(&stop_signals, &sig);
  host.stop_server();
  host.release();
  return 0;
}
