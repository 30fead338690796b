// TrivondM7: the desktop authenticator. It takes no command-line arguments;
// whatever the process is given is ignored, the toolkit's own options too.

#include <iostream>

#include <caf/actor_system.hpp>

#include <QApplication>

#include "common/config.hpp"
#include "common/wait_all_actors.hpp"
#include "desktop/forms/main_window.hpp"

int main() {
  register_fido_types(common_config);
  // Lives until the process ends, with its threads.
  common_actor_system = new caf::actor_system(common_config);
  Q_INIT_RESOURCE(pictures);
  int no_argc = 0;
  {
    QApplication app{no_argc, nullptr};
    {
      // Connects to the service and picks the first page before it is shown.
      MainWindow window;
      window.show();
      app.exec();
    }
  }
  std::cout << "clean..." << std::endl;
  wait_all_actors();
  return 0;
}
