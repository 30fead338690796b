// A deliberate data race inside an actor's message handler, for the
// ThreadSanitizer tree only: the run must report it. It proves that the
// sanitizer sees what happens in a handler, both in an event-based actor on
// CAF's scheduler and in an actor widget on the GUI thread, so that neither
// the CAF it links nor the suppression file can blind the run again.
//
// Usage: handler_race actor|widget

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <caf/actor_system.hpp>
#include <caf/actor_system_config.hpp>
#include <caf/event_based_actor.hpp>
#include <caf/mixin/actor_widget.hpp>
#include <caf/scoped_actor.hpp>

namespace {

// Written by a handler and by another thread, with nothing between them.
long unguarded = 0;
std::atomic<bool> handled{false};

// Delays the second access so that the two are apart in time: the report
// then comes from the missing order, not from a lucky overlap.
void after_the_handler() {
  while (!handled.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

caf::behavior racing_actor(caf::event_based_actor*) {
  return {
    [](int value) {
      unguarded = value; // the race, in the handler
      handled.store(true, std::memory_order_relaxed);
    },
  };
}

int race_in_actor() {
  caf::actor_system_config cfg;
  caf::actor_system system{cfg};
  auto actor = system.spawn(racing_actor);
  caf::anon_send(actor, 1);
  after_the_handler();
  unguarded = 2; // the other side, on the main thread
  caf::anon_send_exit(actor, caf::exit_reason::user_shutdown);
  system.await_all_actors_done();
  std::printf("unguarded=%ld\n", unguarded);
  return 0;
}

class racing_widget : public caf::mixin::actor_widget<QWidget> {
public:
  explicit racing_widget(caf::actor_system& system) {
    init(system);
    set_message_handler([](caf::actor_companion*) -> caf::message_handler {
      return {
        [](int value) {
          unguarded = value; // the race, in the handler on the GUI thread
          handled.store(true, std::memory_order_relaxed);
        },
      };
    });
  }
};

int race_in_widget(int argc, char** argv) {
  caf::actor_system_config cfg;
  caf::actor_system system{cfg};
  QApplication app{argc, argv};
  racing_widget widget{system};
  caf::anon_send(widget.as_actor(), 1);
  std::thread other([] {
    after_the_handler();
    unguarded = 2; // the other side, on a thread of its own
  });
  QTimer stop;
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (handled.load(std::memory_order_relaxed))
      app.quit();
  });
  stop.start(10);
  app.exec();
  other.join();
  std::printf("unguarded=%ld\n", unguarded);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "actor") == 0)
    return race_in_actor();
  if (argc == 2 && std::strcmp(argv[1], "widget") == 0)
    return race_in_widget(argc, argv);
  std::fprintf(stderr, "usage: handler_race actor|widget\n");
  return 2;
}
