// velkaris-sc: the administrator's tool over the service control manager
// stand-in. Works on the platform root of TRIVOND_PLATFORM_ROOT.
//
//   velkaris-sc start NAME
//   velkaris-sc stop NAME
//   velkaris-sc query NAME
//   velkaris-sc control NAME pause|continue|interrogate|shutdown|CODE
//   velkaris-sc delete NAME
//
// Exit code 0 on success, 1 when the operation failed, 2 on a usage error.

#include <cstdio>
#include <string>

#include "win/base/wide_text.hpp"
#include "win/sc/sc_commands.hpp"

namespace {

int usage() {
  std::fputs("usage: velkaris-sc start|stop|query|delete NAME\n"
             "       velkaris-sc control NAME pause|continue|interrogate|shutdown|CODE\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  using namespace trivond::win::sc;
  if (argc < 3)
    return usage();
  const std::string command = argv[1];
  const std::wstring name = trivond::win::from_utf8(argv[2]);
  if (command == "control")
    return argc == 4 ? command_control(name, argv[3]) : usage();
  if (argc != 3)
    return usage();
  if (command == "start")
    return command_start(name);
  if (command == "stop")
    return command_stop(name);
  if (command == "query")
    return command_query(name);
  if (command == "delete")
    return command_delete(name);
  return usage();
}
