// Build-time tool: turns a folder of page files into a C++ source holding each file
// brotli-compressed, sorted by request path, with the SHA-256 hashes of the pages' scripts in
// the content-security-policy form.
//
//   embed-assets --dir DIR --out FILE.cpp --namespace NS --function NAME [--script-hashes]
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Options {
  fs::path dir;
  fs::path out;
  std::string ns;
  std::string function;
  bool script_hashes = false;
};

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--script-hashes") {
      o.script_hashes = true;
      continue;
    }
    if (!(v = value())) return std::nullopt;
    if (a == "--dir")
      o.dir = *v;
    else if (a == "--out")
      o.out = *v;
    else if (a == "--namespace")
      o.ns = *v;
    else if (a == "--function")
      o.function = *v;
    else
      return std::nullopt;
  }
  if (o.dir.empty() || o.out.empty() || o.ns.empty() || o.function.empty()) return std::nullopt;
  return o;
}

bool read_file(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::optional<Bytes> compress(const Bytes& input, BrotliEncoderMode mode) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(), input.data(), &size,
                             out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

BrotliEncoderMode mode_for(const std::string& key) {
  if (key.ends_with(".woff2") || key.ends_with(".woff")) return BROTLI_MODE_FONT;
  if (key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css") || key.ends_with(".svg") ||
      key.ends_with(".txt") || key.ends_with(".json")) {
    return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

// "'sha256-" + Base64 of the digest + "'".
std::string csp_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The value of attribute `name` in the text of one start tag, if present.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  const std::string low = lower(tag);
  std::size_t pos = 0;
  while ((pos = low.find(name, pos)) != std::string::npos) {
    bool starts = pos > 0 && (low[pos - 1] == ' ' || low[pos - 1] == '\t' || low[pos - 1] == '\n');
    std::size_t after = pos + name.size();
    while (after < low.size() && low[after] == ' ') ++after;
    if (starts && after < low.size() && low[after] == '=') {
      std::size_t v = after + 1;
      while (v < low.size() && low[v] == ' ') ++v;
      if (v < low.size() && (tag[v] == '"' || tag[v] == '\'')) {
        char quote = tag[v];
        std::size_t end = tag.find(quote, v + 1);
        if (end == std::string::npos) return std::nullopt;
        return tag.substr(v + 1, end - v - 1);
      }
      std::size_t end = v;
      while (end < tag.size() && tag[end] != ' ' && tag[end] != '>') ++end;
      return tag.substr(v, end - v);
    }
    pos = after;
  }
  return std::nullopt;
}

struct Scripts {
  std::vector<std::string> external;  // request paths of src= scripts
  std::vector<std::string> inline_bodies;
};

Scripts scripts_of(const std::string& html) {
  Scripts out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(pos, tag_end - pos);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) close = html.size();
    if (auto src = attribute(tag, "src")) {
      out.external.push_back(*src);
    } else {
      out.inline_bodies.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close;
  }
  return out;
}

void emit_bytes(std::ostream& os, const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) os << "\n   ";
    os << " 0x" << digits[bytes[i] >> 4] << digits[bytes[i] & 15] << ',';
  }
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: embed-assets --dir DIR --out FILE --namespace NS --function NAME [--script-hashes]\n");
    return 2;
  }
  std::map<std::string, Bytes> files;  // sorted by key bytes
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(options->dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
      // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
      // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string key = "/" + fs::relative(it->path(), options->dir).generic_string();
#pragma GCC diagnostic pop
    Bytes bytes;
    if (!read_file(it->path(), bytes)) {
      std::fprintf(stderr, "embed-assets: cannot read %s\n", it->path().c_str());
      return 1;
    }
    files.emplace(std::move(key), std::move(bytes));
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "embed-assets: no files under %s\n", options->dir.c_str());
    return 1;
  }

  std::vector<std::string> global;
  std::map<std::string, std::vector<std::string>> pages;
  if (options->script_hashes) {
    std::set<std::string> seen;
    for (const auto& [key, bytes] : files) {
      if (!key.ends_with(".html")) continue;
      Scripts scripts = scripts_of(std::string(bytes.begin(), bytes.end()));
      auto& own = pages[key];
      for (const auto& body : scripts.inline_bodies) own.push_back(csp_hash(body));
      for (const auto& src : scripts.external) {
        auto found = files.find(src);
        if (found == files.end()) {
          std::fprintf(stderr, "embed-assets: %s names the script %s, which is not in %s\n", key.c_str(), src.c_str(),
                       options->dir.c_str());
          return 1;
        }
        std::string hash = csp_hash(std::string(found->second.begin(), found->second.end()));
        if (seen.insert(hash).second) global.push_back(hash);
      }
    }
  }

  std::ostringstream os;
  os << "// Generated by tools/embed-assets from " << options->dir.filename().generic_string()
     << "; do not edit.\n#include <cstdint>\n#include <string_view>\n\n#include \"zumrek/shell/assets.h\"\n\nnamespace {\n";
  std::size_t index = 0;
  for (const auto& [key, bytes] : files) {
    auto packed = compress(bytes, mode_for(key));
    if (!packed) {
      std::fprintf(stderr, "embed-assets: cannot compress %s\n", key.c_str());
      return 1;
    }
    os << "\n// " << key << ": " << bytes.size() << " bytes, " << packed->size() << " stored\n";
    os << "const std::uint8_t kStored" << index++ << "[] = {";
    emit_bytes(os, *packed);
    os << "\n};\n";
  }
  os << "\nconst zumrek::shell::EmbeddedAsset kEntries[] = {\n";
  index = 0;
  for (const auto& [key, bytes] : files) os << "    {" << quoted(key) << ", kStored" << index++ << "},\n";
  os << "};\n\n";
  os << "[[maybe_unused]] constexpr std::string_view kScriptHashes[] = {";
  for (const auto& h : global) os << quoted(h) << ", ";
  os << "\"\"};\n";
  index = 0;
  for (const auto& [key, hashes] : pages) {
    os << "[[maybe_unused]] constexpr std::string_view kPage" << index++ << "[] = {";
    for (const auto& h : hashes) os << quoted(h) << ", ";
    os << "\"\"};\n";
  }
  os << "const zumrek::shell::PageHashes kPages[] = {\n";
  index = 0;
  for (const auto& [key, hashes] : pages) {
    os << "    {" << quoted(key) << ", {kPage" << index++ << ", " << hashes.size() << "}},\n";
  }
  os << "    {\"\", {}},\n};\n\n}  // namespace\n\nnamespace " << options->ns << " {\n\n";
  os << "const zumrek::shell::AssetTable& " << options->function << "() {\n"
     << "  static const zumrek::shell::AssetTable table{\n"
     << "      kEntries, {kScriptHashes, " << global.size() << "}, {kPages, " << pages.size() << "}};\n"
     << "  return table;\n}\n\n}  // namespace " << options->ns << "\n";

  const std::string text = os.str();
  std::ofstream out(options->out, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "embed-assets: cannot write %s\n", options->out.c_str());
    return 1;
  }
  return 0;
}
