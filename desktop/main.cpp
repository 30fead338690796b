// TrivondM7: the desktop authenticator. It takes no command-line arguments;
// whatever the process is given is ignored, the toolkit's own options too.

#include <iostream>

#include <caf/actor_system.hpp>

#include <QApplication>
#include <QtGlobal>

#include "common/config.hpp"
#include "common/wait_all_actors.hpp"
#include "desktop/forms/main_window.hpp"

int main() {
  // The window draws nothing with OpenGL, yet on an X display Qt's xcb
  // platform loads a GL integration, and the GL libraries with it, unless
  // told not to: more than half the resident memory of the program, and CPU
  // besides. It is left out unless the environment names one; a setting that
  // is there, even an empty one, is Qt's to follow.
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
    qputenv("QT_XCB_GL_INTEGRATION", "none");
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
