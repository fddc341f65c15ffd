// The embedded tables against the page build they were made from.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/shell/app_context.h"
#include "zumrek/shell/assets.h"

namespace zumrek::desktop {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The page build's output folder; the tests compare the embedded tables with the files found here.
const fs::path kDist = fs::path(ZUMREK_BINARY_DIR) / "web" / "dist";

// A file that cannot be opened reads as empty rather than failing, so a caller that needs content
// has to check for it.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Packs text as a Brotli stream for the broken-entry test. `size` goes in as the buffer's capacity
// and comes back as the number of bytes written, so the final resize cuts off the unused tail.
Bytes pack(const std::string& text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The one module script the built page names.
std::string page_script_key() {
  const std::string html = text_of(read_bytes(kDist / "index.html"));
  // The match keeps iterators into `html`, which is why the page text is held in a named string
  // until the result is copied out. With no match the function returns an empty string, which its
  // caller asserts against.
  std::smatch match;
  EXPECT_TRUE(std::regex_search(html, match, std::regex(R"re(<script type="module"[^>]* src="([^"]+)")re")));
  return match.size() > 1 ? match[1].str() : std::string();
}

TEST(Assets, RootAndIndexBothServeThePageDocument) {
  const shell::AppContext context = create_app_context();
  const Bytes document = read_bytes(kDist / "index.html");
  // Without this check a missing build would give an empty document, and the comparison below
  // could pass against an empty body.
  ASSERT_FALSE(document.empty());
  for (std::string_view path : {"/", "/index.html"}) {
    const shell::Served served = shell::serve_asset(context, path);
    EXPECT_EQ(served.status, 200) << path;
    EXPECT_EQ(served.mime, "text/html") << path;
    EXPECT_EQ(served.body, document) << path;
  }
}

TEST(Assets, KeysMatchExactlyAndCaseSensitively) {
  const shell::AssetTable& table = page_assets();
  // These two lookups show that the real keys are present, so the misses below come from the
  // spelling alone: changed case, no leading slash, a trailing space, or a folder instead of a
  // file.
  ASSERT_NE(table.find("/index.html"), nullptr);
  ASSERT_NE(table.find("/art/zumrek-mp.svg"), nullptr);
  for (std::string_view key : {"/Index.html", "/INDEX.HTML", "index.html", "/index.html ", "/art/Zumrek-mp.svg",
                               "/art/zumrek-mp.SVG", "/art/", ""}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // The same rule seen through the server: a path in the wrong case is answered with 404, not with
  // the page.
  EXPECT_EQ(shell::serve_asset(create_app_context(), "/Index.html").status, 404);
}

TEST(Assets, EveryEntryUnpacksToItsSourceFileAndEveryFileIsThere) {
  const shell::AssetTable& table = page_assets();
  // Keys of the files on disk, written as the table writes them: a leading slash, then the path
  // relative to the build folder with forward slashes. For example, dist/art/zumrek-mp.svg becomes
  // /art/zumrek-mp.svg.
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
    // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (entry.is_regular_file()) built.insert("/" + fs::relative(entry.path(), kDist).generic_string());
#pragma GCC diagnostic pop
  }
  std::set<std::string> embedded;
  for (const auto& entry : table.entries) {
    embedded.insert(std::string(entry.key));
    const auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    // substr(1) drops the leading slash. With it the key would count as a path from the root, and
    // joining it would discard kDist.
    EXPECT_EQ(*bytes, read_bytes(kDist / std::string(entry.key.substr(1)))) << entry.key;
  }
  // Comparing whole sets works both ways: it fails for a built file that was not embedded and for
  // an embedded key that has no file.
  EXPECT_EQ(embedded, built);
  // What the page needs: one document, one script, one style sheet, four fonts, the wordmark.
  std::size_t scripts = 0, sheets = 0, fonts = 0;
  for (const auto& key : embedded) {
    // Each condition is a bool that adds 0 or 1 to its counter.
    scripts += key.starts_with("/assets/") && key.ends_with(".js");
    sheets += key.starts_with("/assets/") && key.ends_with(".css");
    fonts += key.starts_with("/art/") && key.ends_with(".woff2");
  }
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(sheets, 1u);
  EXPECT_EQ(fonts, 4u);
  EXPECT_TRUE(embedded.contains("/art/zumrek-mp.svg"));
}

TEST(Assets, TheGlobalHashIsThePageScriptsDigest) {
  const shell::AssetTable& table = page_assets();
  const std::string script = page_script_key();
  ASSERT_FALSE(script.empty());
  const auto bytes = table.get(script);
  ASSERT_TRUE(bytes.has_value());
  // The digest is taken over the unpacked script, the bytes that a browser hashes when it checks a
  // content security policy.
  const Sha256Digest digest = sha256(*bytes);
  unsigned char b64[64] = {};
  // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a terminating
  // zero that `n` leaves out, so 45 of the 64 bytes are used.
  const int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
  const std::string expected =
      "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
  // 8 characters of opening quote and "sha256-", 44 of Base64 and the closing quote make 53.
  ASSERT_EQ(expected.size(), 53u);

  ASSERT_EQ(table.script_hashes.size(), 1u);
  EXPECT_EQ(table.script_hashes[0], expected);
  // The document has no inline script: its own list is empty, so its hashes are the global one.
  ASSERT_EQ(table.page_hashes.size(), 1u);
  EXPECT_EQ(table.page_hashes[0].key, "/index.html");
  EXPECT_TRUE(table.page_hashes[0].hashes.empty());
  // A page with an empty list of its own and a page the table does not know both get just the
  // global hash.
  EXPECT_EQ(table.hashes_for("/index.html"), std::vector<std::string_view>{expected});
  EXPECT_EQ(table.hashes_for("/no-such-page.html"), std::vector<std::string_view>{expected});
}

TEST(Assets, ABrokenEntryCountsAsAbsent) {
  const std::string text(100000, 'z');  // unpacks to far more than its stored length
  const Bytes good = pack(text);
  // Three kinds of damage: a stream that stops halfway, a complete stream followed by one extra
  // byte, and bytes that were never packed by Brotli.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes garbage = {0xff, 0xff, 0xff, 0xff, 0xff};
  const shell::EmbeddedAsset entries[] = {
      {"/cut", cut}, {"/garbage", garbage}, {"/good", good}, {"/trailing", trailing}};
  const shell::AssetTable table{entries, {}, {}};

  // The intact entry is checked first, so that the failures below can be put down to the damage
  // and not to the way the table was made.
  const auto unpacked = table.get("/good");
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(text_of(*unpacked), text);
  for (std::string_view key : {"/cut", "/garbage", "/trailing"}) {
    // The key is still found, as find does not unpack; only get reports the entry as absent.
    EXPECT_NE(table.find(key), nullptr) << key;
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // Input without any bytes is not a valid stream and must fail too, rather than unpack to an
  // empty result.
  EXPECT_FALSE(shell::brotli_unpack({}).has_value());
}

TEST(Assets, TheWindowIconHasTheNineSizesAsPng) {
  const shell::AssetTable& icons = icon_assets();
  std::vector<std::uint32_t> sizes;
  for (const auto& entry : icons.entries) {
    const auto png = icons.get(entry.key);
    ASSERT_TRUE(png.has_value()) << entry.key;
    ASSERT_GT(png->size(), 24u) << entry.key;
    // The eight bytes that open every PNG file.
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin())) << entry.key;
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    const auto be32 = [&](std::size_t at) {
      // Each byte is widened to 32 bits before the shift, so the top one cannot overflow a signed
      // int. The bytes 0, 0, 1, 0 give 256.
      return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
             (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
    };
    // Icons are square, and the key checked below must name that same size: a 48 x 48 image is
    // stored as /48.png.
    EXPECT_EQ(be32(16), be32(20)) << entry.key;
    // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
    // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(std::string(entry.key), "/" + std::to_string(be32(16)) + ".png");
#pragma GCC diagnostic pop
    // 32-bit images: colour type 6 (RGBA), 8 bits per sample.
    EXPECT_EQ((*png)[24], 8) << entry.key;
    EXPECT_EQ((*png)[25], 6) << entry.key;
    sizes.push_back(be32(16));
  }
  // Sorting makes the check independent of the table's order. Comparing the full list also catches
  // a missing, repeated or additional size.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace zumrek::desktop
