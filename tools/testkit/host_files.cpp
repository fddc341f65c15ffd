#include "testkit/host_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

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

}  // namespace zumrek::testkit
