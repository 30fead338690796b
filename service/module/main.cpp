// velkaris: the key service. Without a switch it runs as the service that
// the service control manager started, or as a background process when its
// AppID key holds no "LocalService" value; the switches register it.

#include <malloc.h>

#include "service/module/velkaris_module.hpp"

int main() {
  // glibc raises the size from which it maps a block apart each time it
  // frees one so mapped, up to 32 MiB, and keeps what it frees below that
  // size in its heap. Large frames of a peer (up to 1 MiB, read and decoded)
  // then leave the service tens of MiB larger for good; with the size fixed,
  // every block of 128 kB and more goes back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  VelkarisModule module;
  return module.WinMain(SW_HIDE);
}
