#include "testkit/testkit.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zumrek::testkit {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zumrek-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that root-first walks do not meet a linked /tmp.
  path_ = std::filesystem::canonical(templ);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zumrek::testkit
