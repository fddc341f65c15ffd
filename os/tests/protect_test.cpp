/*
 * Checks that data sealed by protect_for_user comes back through unprotect_for_user under the same
 * key and is refused under another key or after damage. The key is a file in the folder named by
 * ZUMREK_OS_STATE; the fixture points that variable into a temporary folder, and switching it with
 * use_state plays the part of another user. The first protect makes the key, so a test must choose
 * the state before it calls either function.
 */
#include "zumrek/os/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testkit/env.h"
#include "testkit/testkit.h"

namespace zumrek::os {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

class Protect : public ::testing::Test {
 protected:
  void SetUp() override { use_state("a"); }
  void use_state(const std::string& name) {
    // The old EnvVar is gone before the next is built, so two never overlap.
    state_.reset();
    state_.emplace("ZUMREK_OS_STATE", (dir_.path() / name).c_str());
  }
  fs::path key(const std::string& name = "a") const { return dir_.path() / name / "protect.key"; }

  testkit::TempDir dir_;
  std::optional<testkit::EnvVar> state_;
};

TEST_F(Protect, RoundTripCreatesAPrivateKeyOnFirstProtect) {
  EXPECT_FALSE(fs::exists(key()));
  const auto data = bytes("{\"refreshToken\":\"secret\"}");
  auto blob = protect_for_user(data);
  ASSERT_TRUE(blob) << blob.error().text;
  ASSERT_TRUE(fs::exists(key()));
  struct stat st {};
  ASSERT_EQ(::stat(key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The overhead is fixed: 25 bytes of data give a blob of 65.
  EXPECT_EQ(blob->size(), data.size() + 40);
  EXPECT_EQ(std::search(blob->begin(), blob->end(), data.begin(), data.end()), blob->end());

  auto back = unprotect_for_user(*blob);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_TRUE(std::equal(back->bytes().begin(), back->bytes().end(), data.begin(), data.end()));

  // The key stays: a second blob opens too, and each blob has its own nonce.
  auto again = protect_for_user(data);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *blob);
  EXPECT_TRUE(unprotect_for_user(*again));

  auto empty = protect_for_user({});
  ASSERT_TRUE(empty);
  auto none = unprotect_for_user(*empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 0u);
}

TEST_F(Protect, BlobOfAnotherKeyIsRefused) {
  use_state("other");
  auto blob = protect_for_user(bytes("payload"));
  ASSERT_TRUE(blob);
  use_state("a");
  // This user has no key yet, then one of its own: neither opens the other's blob.
  auto before = unprotect_for_user(*blob);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().code, ERROR_INVALID_DATA);
  // A failed unprotect must not make a key; the protect below is what makes it.
  EXPECT_FALSE(fs::exists(key()));
  ASSERT_TRUE(protect_for_user(bytes("x")));
  auto after = unprotect_for_user(*blob);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code, ERROR_INVALID_DATA);
}

TEST_F(Protect, EmptyShortAndDamagedBlobsAreRefused) {
  auto blob = protect_for_user(bytes("payload of some length"));
  ASSERT_TRUE(blob);
  // Nothing at all, one byte less than the blob of empty data, that length but filled with zeros,
  // and a real blob cut by one byte.
  std::vector<std::vector<std::uint8_t>> bad = {{},
                                                std::vector<std::uint8_t>(39, 0),
                                                std::vector<std::uint8_t>(40, 0),
                                                std::vector<std::uint8_t>(blob->begin(), blob->end() - 1)};
  // The 22 byte text gives a blob of 62, so the flipped bytes are 0, 23, 24, 45 and 61.
  for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, blob->size() - 17, blob->size() - 1}) {
    auto flipped = *blob;
    flipped[at] ^= 0x01;
    bad.push_back(flipped);
  }
  auto longer = *blob;
  longer.push_back(0);
  bad.push_back(longer);
  for (const auto& b : bad) {
    auto r = unprotect_for_user(b);
    ASSERT_FALSE(r) << b.size();
    EXPECT_EQ(r.error().code, ERROR_INVALID_DATA) << b.size();
  }
}

TEST_F(Protect, KeyMustBeAPlainFileOfThirtyTwoBytes) {
  auto blob = protect_for_user(bytes("payload"));
  ASSERT_TRUE(blob);
  fs::rename(key(), dir_.path() / "real.key");
  // The link leads to the real, intact key, so a refusal must come from its being a link.
  fs::create_symlink(dir_.path() / "real.key", key());
  EXPECT_FALSE(unprotect_for_user(*blob));
  EXPECT_FALSE(protect_for_user(bytes("x")));
  // Removes the link and not its target; otherwise the stream below would write through it into
  // real.key.
  fs::remove(key());
  std::ofstream(key()) << "short";
  EXPECT_FALSE(unprotect_for_user(*blob));
  EXPECT_FALSE(protect_for_user(bytes("x")));
}

TEST(SecretBytes, MoveLeavesTheSourceEmptyAndWipeEmpties) {
  SecretBytes a(8);
  a.bytes()[0] = 7;
  SecretBytes b = std::move(a);
  // The moved-from object is read on purpose: its size must be 0, not merely unspecified.
  EXPECT_EQ(a.size(), 0u);
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b.bytes()[0], 7);
  b.wipe();
  EXPECT_EQ(b.size(), 0u);
}

}  // namespace
}  // namespace zumrek::os
