// tools/publish-release end to end: the tool writes a tree, the loopback server serves it, and
// the installer's own fetch and download take the launcher out of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "zumrek/core/release/download.h"
#include "zumrek/core/release/release_manifest.h"
#include "zumrek/dev_signing_key.h"
#include "zumrek/release_trust.h"

namespace zumrek {
namespace {

const std::filesystem::path kTool = ZUMREK_BINARY_DIR "/tools/publish-release/publish-release";

int run_tool(const std::string& launcher, const std::string& version, const std::string& key,
             const std::filesystem::path& out) {
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string command = "'" + kTool.string() + "' '" + launcher + "' '" + version + "' '" + key + "' '" +
                              out.string() + "' >/dev/null 2>&1";
#pragma GCC diagnostic pop
  return std::system(command.c_str());
}

class PublishRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!trust::dev_overrides || !testkit::dev_key_is_built_in())
      GTEST_SKIP() << "needs a dev build that carries the development key";
    ASSERT_TRUE(std::filesystem::exists(kTool)) << kTool;
    launcher_ = "MZ";
    for (int i = 0; i < 20000; ++i) launcher_ += std::to_string(i * 7919u) + ";";
    launcher_file_ = dir_.path() / "Zumrek.exe";
    std::ofstream(launcher_file_, std::ios::binary) << launcher_;
    dev_.emplace(server_);
  }

  testkit::TempDir dir_;
  testkit::HttpsServer server_;
  std::optional<testkit::DevReleaseServer> dev_;
  std::string launcher_;
  std::filesystem::path launcher_file_;
};

TEST_F(PublishRelease, ThePublishedTreeLoadsAndDownloads) {
  const auto tree = dir_.path() / "content";
  ASSERT_EQ(run_tool(launcher_file_.string(), "2.0.15", trust::dev_private_key_file, tree), 0);
  server_.serve_tree(tree);

  auto release = load_launcher_release();
  ASSERT_TRUE(release) << release.error().describe();
  EXPECT_EQ(release->version, "2.0.15");
  EXPECT_EQ(release->zip, "zumrek-launcher-2.0.15-win.zip");
  EXPECT_TRUE(std::filesystem::is_regular_file(tree / "channels/rc/launcher" / release->cdnPath));

  const std::atomic<bool> cancel{false};
  InstallProgress progress;
  auto launcher = download_launcher(*release, cancel, progress);
  ASSERT_TRUE(launcher) << launcher.error().describe();
  EXPECT_EQ(std::string(launcher->begin(), launcher->end()), launcher_);
  EXPECT_EQ(progress.done_bytes.load(), release->size);
  EXPECT_EQ(progress.total_bytes.load(), release->size);
}

TEST_F(PublishRelease, RefusesWhatTheInstallerWouldRefuseAndWritesNothing) {
  const auto tree = dir_.path() / "refused";
  const auto empty = dir_.path() / "empty.exe";
  std::ofstream(empty, std::ios::binary).flush();
  const auto not_a_key = dir_.path() / "key.pem";
  std::ofstream(not_a_key) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  EXPECT_NE(run_tool(launcher_file_.string(), "2.0", trust::dev_private_key_file, tree), 0);
  EXPECT_NE(run_tool(launcher_file_.string(), "2.0.1.", trust::dev_private_key_file, tree), 0);
  EXPECT_NE(run_tool(empty.string(), "2.0.1", trust::dev_private_key_file, tree), 0);
  EXPECT_NE(run_tool(launcher_file_.string(), "2.0.1", not_a_key.string(), tree), 0);
  EXPECT_NE(run_tool((dir_.path() / "missing.exe").string(), "2.0.1", trust::dev_private_key_file, tree), 0);
  EXPECT_FALSE(std::filesystem::exists(tree));
}

}  // namespace
}  // namespace zumrek
