#include "zumrek/core/base/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace zumrek {
namespace {

TEST(Sha256Hex, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
}

TEST(Sha256Hex, IncrementalEqualsOneShot) {
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  Sha256 h;
  auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  h.update({bytes, 1});
  h.update({bytes + 1, 131071});
  h.update({bytes + 131072, data.size() - 131072});
  EXPECT_EQ(to_hex(h.finish()), sha256_hex(data));
}

TEST(Sha256Hex, ParseAcceptsOnlyLowerCaseOf64Digits) {
  const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  auto d = parse_sha256_hex(good);
  ASSERT_TRUE(d);
  EXPECT_EQ(to_hex(*d), good);
  std::string upper = good;
  upper[0] = 'B';
  EXPECT_FALSE(parse_sha256_hex(upper));
  EXPECT_FALSE(parse_sha256_hex(good.substr(1)));
  EXPECT_FALSE(parse_sha256_hex(good + "0"));
  EXPECT_FALSE(parse_sha256_hex(std::string(63, '0') + "g"));
}

}  // namespace
}  // namespace zumrek
