#include "testkit/testkit.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zumrek::testkit {

std::string read_host_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

void write_host_file(const std::filesystem::path& p, const std::string& data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

bool write_seed_files(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& seeds) {
  bool ok = true;
  for (const auto& [name, bytes] : seeds) {
    try {
      write_host_file(dir / ("seed-" + name), bytes);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok;
}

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
