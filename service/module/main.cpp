// velkaris: the key service. Without a switch it runs as the service that
// the service control manager started, or as a background process when its
// AppID key holds no "LocalService" value; the switches register it.

#include "service/module/velkaris_module.hpp"

int main() {
  VelkarisModule module;
  return module.WinMain(SW_HIDE);
}
