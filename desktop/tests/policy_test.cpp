// The content security policy: the compiled-in text and what an answer of the scheme carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"
#include "zumrek/shell/app_context.h"
#include "zumrek/shell/csp.h"

namespace zumrek::desktop {
namespace {

// The tests compare this text whole, so a changed space, separator or order counts as a
// difference. It names no script-src, because that part depends on the script hashes and joins the
// text only when the page is served.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self' zumrek-ipc: zumrek-ipc://localhost; img-src 'self' zumrek: data:; "
    "style-src 'self' 'unsafe-inline'; object-src 'none'; frame-src 'none'; base-uri 'none'";

TEST(Policy, TheCompiledInTextHasItsDirectivesInOrderAndNoScriptSrc) {
  EXPECT_EQ(content_security_policy(), kPolicy);
  EXPECT_EQ(create_app_context().content_security_policy, kPolicy);
}

TEST(Policy, ThePageDocumentIsServedWithScriptSrcSelfAndTheScriptHash) {
  const shell::AppContext context = create_app_context();
  // The expected text below reads script_hashes[0], so the test has to stop here when the list is
  // empty.
  ASSERT_EQ(context.assets.script_hashes.size(), 1u);
  const std::string expected =
      std::string(kPolicy) + "; script-src 'self' " + std::string(context.assets.script_hashes[0]);
  for (std::string_view path : {"/", "/index.html"}) {
    EXPECT_EQ(shell::serve_asset(context, path).content_security_policy, expected) << path;
  }
}

TEST(Policy, OtherAnswersCarryNoPolicyAndTheirOwnType) {
  const shell::AppContext context = create_app_context();
  // Counts the entries checked: a final count of the size less one proves that exactly one entry,
  // the page itself, was skipped. With no entries at all, size() - 1 wraps to the largest value
  // and the check fails as well.
  std::size_t seen = 0;
  for (const auto& entry : context.assets.entries) {
    if (entry.key == "/index.html") continue;
    const shell::Served served = shell::serve_asset(context, entry.key);
    EXPECT_EQ(served.status, 200) << entry.key;
    EXPECT_TRUE(served.content_security_policy.empty()) << entry.key;
    // An ending outside this chain wants an empty type, so an asset of a new kind served with a
    // type fails here until the chain names it.
    const std::string_view want = entry.key.ends_with(".js")      ? "text/javascript"
                                  : entry.key.ends_with(".css")   ? "text/css"
                                  : entry.key.ends_with(".svg")   ? "image/svg+xml"
                                  : entry.key.ends_with(".woff2") ? "font/woff2"
                                  : entry.key.ends_with(".webp")  ? "image/webp"
                                  : entry.key.ends_with(".txt")   ? "text/plain"
                                                                  : "";
    EXPECT_EQ(served.mime, want) << entry.key;
    ++seen;
  }
  EXPECT_EQ(seen, context.assets.entries.size() - 1);
}

TEST(Policy, CompletingAddsSelfOnceAndAppendsTheHashesInOrder) {
  const std::vector<std::string_view> hashes = {"'sha256-a'", "'sha256-b'"};
  struct Case {
    std::string_view policy;
    std::vector<std::string_view> hashes;
    std::string_view want;
  };
  // An existing script-src keeps its place among the directives and lists 'self', then its own
  // sources, then the hashes. A 'self' already there is not repeated, runs of spaces shrink to one
  // and empty directives vanish. A policy without script-src gets one at its end.
  const Case cases[] = {
      {"default-src 'self'", hashes, "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
      {"default-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      {"script-src 'none'; img-src data:", hashes, "script-src 'self' 'none' 'sha256-a' 'sha256-b'; img-src data:"},
      {"img-src data:;script-src  'self'  https:", hashes,
       "img-src data:; script-src 'self' https: 'sha256-a' 'sha256-b'"},
      {"", hashes, "script-src 'self' 'sha256-a' 'sha256-b'"},
      {"default-src 'self';;  ", {}, "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::complete_policy(c.policy, c.hashes), c.want) << c.policy;
}

}  // namespace
}  // namespace zumrek::desktop
