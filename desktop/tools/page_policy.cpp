// page-policy: prints the content security policy that the program sends with its page document,
// taken from the same compiled-in configuration, so the page tests serve the page under exactly
// that policy.
#include <cstdio>

#include "config.h"

int main() {
  const auto context = zumrek::desktop::build_app_context();
  const auto served = zumrek::shell::serve_asset(*context, zumrek::desktop::kMainPage);
  if (served.status != 200 || served.content_security_policy.empty()) {
    std::fprintf(stderr, "page-policy: the page document has no policy\n");
    return 1;
  }
  std::printf("%s\n", served.content_security_policy.c_str());
  return 0;
}
