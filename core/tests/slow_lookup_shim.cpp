// Preloaded into a test's child process only: the lookup of the slow test name takes a minute,
// as a stuck resolver's would; every other name goes to the real getaddrinfo.
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>
#include <ctime>

#include "slow_lookup.h"

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  if (node && std::strcmp(node, zumrek::testkit::kSlowLookupHost) == 0) {
    timespec left{60, 0};
    while (nanosleep(&left, &left) != 0) {
    }
    return EAI_NONAME;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
