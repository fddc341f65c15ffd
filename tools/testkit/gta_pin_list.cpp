#include "testkit/gta_pin_list.h"

#include <fstream>
#include <stdexcept>

#include "testkit/gta_fixture.h"
#include "testkit/release_tree.h"
#include "zumrek/core/base/hex.h"

namespace zumrek::testkit {

GtaPinFields gta_pin_fields_of_folder(const std::filesystem::path& folder) {
  GtaPinFields fields;
  for (std::size_t i = 0; i < 7; ++i) {
    const std::filesystem::path p = folder / kGtaFixtureFiles[i].name;
    fields.files.push_back({std::string(kGtaFixtureFiles[i].name), std::filesystem::file_size(p), file_sha256(p)});
  }
  return fields;
}

std::string gta_pin_text(const GtaPinFields& f) {
  std::string s = "{\n  \"schemaVersion\": " + std::to_string(f.schema_version) + ",\n  \"package\": \"" + f.package +
                  "\",\n  \"build\": \"" + f.build + "\",\n  \"version\": \"" + f.version + "\",\n  \"files\": [\n";
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    const GtaPinFile& e = f.files[i];
    s += "    {\n      \"path\": \"" + e.path + "\",\n      \"size\": " + std::to_string(e.size) +
         ",\n      \"sha256\": \"" + e.sha256 + "\"\n    }" + (i + 1 < f.files.size() ? "," : "") + "\n";
  }
  return s + "  ]\n}\n";
}

SignedGtaPin sign_gta_pin(std::string text, const std::string& private_key_pem) {
  SignedGtaPin out;
  out.sha256 = sha256_hex(text);
  out.signature = sign_document(private_key_pem, text);
  out.text = std::move(text);
  return out;
}

std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Sha256 h;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    h.update(std::span(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return to_hex(h.finish());
}

}  // namespace zumrek::testkit
