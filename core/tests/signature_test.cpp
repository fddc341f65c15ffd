/*
 * Checks Ed25519 signature verification with a given PEM key, with the built-in key, and in the
 * strict text decoding beneath both. Inputs are built as raw bytes, turned into base64 text and a
 * PEM key, and passed to the verifier; a valid case is mostly altered in one respect, so that a
 * refusal can be traced to it. The DevSigned tests sign a small document with the development key
 * and are skipped when the build carries another key. Errors are also told apart by kind:
 * malformed signature text is invalid_data, and a well-formed signature that does not match is
 * integrity.
 */
#include "zumrek/core/base/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <string>

#include "base/signature_detail.h"
#include "testkit/release_tree.h"
#include "zumrek/core/base/hex.h"

namespace zumrek {
namespace {

// Takes two digits at a time, so "af82" gives the bytes AF and 82. An empty text gives an empty
// string, and a single digit left at the end is ignored.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Expects at most 64 hex digits, because the copy is bounded by the input and not by the array. A
// shorter input leaves zeros at the end.
std::array<std::uint8_t, 32> key_bytes(std::string_view hex) {
  std::array<std::uint8_t, 32> out{};
  const std::string raw = unhex(hex);
  std::copy(raw.begin(), raw.end(), out.begin());
  return out;
}

std::string b64(std::string_view bytes) {
  // The length from libsodium includes the terminating NUL, which is cut off below. For a 64-byte
  // signature that is 89, leaving 88 characters.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Only a view: the string must outlive the span, as it does for the length of a call.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The signature is passed as base64 text, not as raw bytes; callers encode it with b64 first.
Result<void> verify_with(const std::string& pem, std::string_view document, std::string_view signature) {
  return verify_signature_with_key(pem, bytes(document), bytes(signature));
}

// OpenSSL's Ed25519 verifier, which does not refuse small-order points.
bool openssl_accepts(const std::array<std::uint8_t, 32>& key, std::string_view document, std::string_view signature) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the message goes in with one call.
  // Only 1 means a valid signature; other results, negative ones included, are failures.
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(document.data()), document.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// All fields are hex text. The secret is the 32-byte seed from which the key pair is derived, not
// libsodium's 64-byte secret key.
struct Rfc8032Vector {
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1: TEST 1, 2, 3 and SHA(abc).
constexpr Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST(Signature, Rfc8032VectorsVerifyAndFailOnAnyChange) {
  // sodium_init returns 0 the first time and 1 when it has already run, so both count as success;
  // only a negative value is a failure.
  ASSERT_GE(sodium_init(), 0);
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.public_key);
    // The listed public key belongs to the listed secret: the vector is copied right.
    unsigned char pk[32], sk[64];
    const std::string seed = unhex(v.secret);
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
    ASSERT_EQ(to_hex(std::span<const std::uint8_t>(pk, 32)), v.public_key);

    const std::string pem = testkit::ed25519_public_pem(key_bytes(v.public_key));
    const std::string message = unhex(v.message);
    const std::string signature = unhex(v.signature);
    EXPECT_TRUE(verify_with(pem, message, b64(signature)))
        << verify_with(pem, message, b64(signature)).error().describe();
    // An appended byte changes every vector's message, including the empty one of the first
    // vector.
    EXPECT_FALSE(verify_with(pem, message + "x", b64(signature)));
    std::string flipped = signature;
    // Flips one bit in the first 32 bytes of the signature, the half that holds the point R; S
    // stays as it was.
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    EXPECT_FALSE(verify_with(pem, message, b64(flipped)));
  }
}

class DevSigned : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run. The tests need a private key
    // that matches the built-in public one.
    if (!testkit::dev_key_is_built_in()) GTEST_SKIP() << "this build's release key is not the development key";
    signature_ = testkit::sign_document(testkit::dev_private_key_pem(), document_);
  }
  const std::string document_ = "{\"version\":\"1.2.3\"}\n";
  std::string signature_;
};

TEST_F(DevSigned, BuiltInKeyIsTheOneForm) {
  // One exact layout: 27 bytes for the BEGIN line, 61 for the base64 line and 25 for the END line,
  // newlines included, make 113. The base64 line holds 60 characters, for 12 bytes of DER header
  // and the 32-byte key.
  EXPECT_EQ(PUBLIC_KEY_PEM.size(), 113u);
  EXPECT_TRUE(PUBLIC_KEY_PEM.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(detail::decode_public_key(PUBLIC_KEY_PEM));
  EXPECT_TRUE(verify_signature(document_, signature_));
}

TEST_F(DevSigned, WhiteSpaceAroundTheTextIsIgnored) {
  // White space here means Unicode's White_Space characters, not just the ASCII ones, and it is
  // dropped only at the two ends.
  const std::string accepted[] = {
      signature_ + "\n",
      signature_ + "\r\n",
      "   " + signature_,
      "\t" + signature_ + " \v\f",
      "\xC2\xA0" + signature_ + "\xE3\x80\x80",  // U+00A0 and U+3000
      "\xE2\x80\xA8" + signature_ + "\xC2\x85",  // U+2028 and U+0085
  };
  for (const auto& text : accepted) EXPECT_TRUE(verify_signature(document_, text)) << text;
}

TEST_F(DevSigned, MalformedSignatureTextsAreRefused) {
  // 64 bytes are 21 groups of three and one byte over: 84 characters, then two characters and
  // "==". Index 85 is therefore the last data character, which the code below depends on.
  ASSERT_EQ(signature_.size(), 88u);
  ASSERT_EQ(signature_.substr(86), "==");
  std::string trailing_bits = signature_;
  {
    // The last data character carries 2 bits of the signature and 4 bits that must be zero.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t value = alphabet.find(trailing_bits[85]);
    ASSERT_EQ(value & 15, 0u);
    // A character's position in the alphabet is its 6-bit value. Setting the lowest bit turns, for
    // example, Q (16) into R (17). A lenient decoder would drop that bit and return the same 64
    // bytes, so one signature would have several texts.
    trailing_bits[85] = alphabet[value | 1];
  }
  std::string url_alphabet = signature_;
  for (char& c : url_alphabet) c = c == '+' ? '-' : c == '/' ? '_' : c;
  // 64 bytes to cut or extend. The 63 and 65 byte cases are well-formed base64, so only the check
  // of the decoded length can refuse them.
  const std::string raw = unhex(std::string(128, '0'));
  const struct {
    const char* why;
    std::string text;
  } refused[] = {
      {"over two lines", signature_.substr(0, 44) + "\n" + signature_.substr(44)},
      {"space inside", signature_.substr(0, 44) + " " + signature_.substr(44)},
      {"no padding", signature_.substr(0, 86)},
      {"one padding character", signature_.substr(0, 87)},
      {"extra padding", signature_ + "=="},
      {"non-zero trailing bits", trailing_bits},
      {"byte-order mark", "\xEF\xBB\xBF" + signature_},
      {"zero-width space is not white space", "\xE2\x80\x8B" + signature_},
      {"invalid UTF-8", signature_ + "\xFF"},
      {"63 bytes", b64(raw.substr(0, 63))},
      {"65 bytes", b64(raw + "x")},
      {"empty", ""},
      {"white space only", " \n"},
      {"URL-safe alphabet", url_alphabet},
  };
  for (const auto& r : refused) {
    if (r.text == signature_) continue;  // the URL-safe form equals the standard one without + or /
    auto v = verify_signature(document_, r.text);
    ASSERT_FALSE(v) << r.why;
    // The kind shows that the text was refused for its form, before any comparison with the
    // document; a mismatch would be reported as integrity.
    EXPECT_EQ(v.error().kind(), ErrorKind::invalid_data) << r.why;
  }
}

// Unlike the signature's text, the document is not trimmed and a byte-order mark is not dropped:
// each added or missing byte breaks the signature.
TEST_F(DevSigned, TheDocumentIsTakenExactly) {
  EXPECT_FALSE(verify_signature(document_ + "\n", signature_));
  EXPECT_FALSE(verify_signature(document_.substr(0, document_.size() - 1), signature_));
  EXPECT_FALSE(verify_signature(" " + document_, signature_));
  EXPECT_FALSE(verify_signature("\xEF\xBB\xBF" + document_, signature_));
  // A signature of the right form over other bytes is a mismatch, not a malformed text.
  auto changed = verify_signature(document_ + "\n", signature_);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), ErrorKind::integrity);
}

TEST_F(DevSigned, NonCanonicalSIsRefused) {
  ASSERT_GE(sodium_init(), 0);
  std::string raw(64, '\0');
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), signature_.data(),
                              signature_.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // S + L, the group order: the same scalar modulo L, but not its canonical encoding.
  const std::string order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // S is the second half of the signature, stored with the lowest byte first, so the addition
    // starts at byte 32 and carries upwards. For example F0 + ED is 1DD: DD is stored and 1 is
    // carried.
    const unsigned sum = static_cast<unsigned char>(raw[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
    raw[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  // S is below L, and L is just above 2 to the power 252, so the sum stays below 2 to the power
  // 254 and fits in 32 bytes.
  ASSERT_EQ(carry, 0u);
  // Adding L leaves the point [S]B unchanged, so the verification equation still holds. Only a
  // range check on S refuses this second encoding, which would otherwise give the same document
  // another valid signature.
  EXPECT_FALSE(verify_signature(document_, b64(raw)));
}

TEST(Signature, SmallOrderPointsAreRefusedWhereALenientVerifierAccepts) {
  // The neutral point (order 1) as key and as R, with S = 0: [0]B - [k]A = R for any document.
  std::array<std::uint8_t, 32> identity{};
  // A point is encoded as its y coordinate with the lowest byte first, plus a sign bit for x. The
  // neutral point (0, 1) is therefore a 1 followed by zeros.
  identity[0] = 1;
  std::string signature(64, '\0');
  signature[0] = 1;
  const std::string document = "any document at all";
  // Shows that the input does satisfy the equation, so the refusal on the next line comes from the
  // rule on small-order points and not from a mismatch.
  ASSERT_TRUE(openssl_accepts(identity, document, signature));
  EXPECT_FALSE(verify_with(testkit::ed25519_public_pem(identity), document, b64(signature)));

  // A point of order 8 as key and as R.
  const auto order8 = key_bytes("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  // S is zero again. With the same point as key and R, the equation needs k + 1 to be a multiple
  // of 8, so whether it holds depends on the document; OpenSSL is therefore not asked here.
  std::string signature8(64, '\0');
  std::copy(order8.begin(), order8.end(), signature8.begin());
  EXPECT_FALSE(verify_with(testkit::ed25519_public_pem(order8), document, b64(signature8)));
}

TEST(Signature, KeyMustBeAnEd25519PublicKey) {
  const auto key = key_bytes(kVectors[0].public_key);
  // The message is left empty, which is the message of the first vector. The assertion below shows
  // that the unaltered key works, so each later refusal is due to the key alone.
  const std::string message, signature = b64(unhex(kVectors[0].signature));
  const std::string good = testkit::ed25519_public_pem(key);
  ASSERT_TRUE(verify_with(good, message, signature));

  std::string other_label = good;
  other_label.replace(other_label.find("BEGIN PUBLIC KEY"), 16, "BEGIN RSA PUBLIC KEY");
  other_label.replace(other_label.find("END PUBLIC KEY"), 14, "END RSA PUBLIC KEY");
  std::string x25519 = good;  // the same bytes under the X25519 algorithm (1.3.101.110)
  // Twelve base64 characters are nine whole bytes, so the replacement changes only the last byte
  // of the algorithm identifier, from 112 to 110, and leaves the key bytes after it alone.
  x25519.replace(x25519.find("MCowBQYDK2Vw"), 12, "MCowBQYDK2Vu");
  std::array<std::uint8_t, 32> off_curve{};
  off_curve.fill(0xff);  // y beyond the field: no point
  const struct {
    const char* why;
    std::string pem;
  } refused[] = {
      {"other label", other_label},
      {"X25519 key", x25519},
      {"not a point", testkit::ed25519_public_pem(off_curve)},
      {"empty", ""},
  };
  for (const auto& r : refused) EXPECT_FALSE(verify_with(r.pem, message, signature)) << r.why;
}

TEST(Signature, WhiteSpaceTrimAndBase64AreStrict) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the a and b
  // of the text would join it. The space inside the text stays.
  EXPECT_EQ(detail::trim_unicode_white_space(" \xE3\x80\x80"
                                             "ab c\n")
                .value(),
            "ab c");
  // The byte-order mark is not a White_Space character, so trimming keeps it and the base64
  // decoder has to refuse it.
  EXPECT_EQ(detail::trim_unicode_white_space("\xEF\xBB\xBF"
                                             "a")
                .value(),
            "\xEF\xBB\xBF"
            "a");
  // Trimming fails on text that is not valid UTF-8 instead of passing it on.
  EXPECT_FALSE(detail::trim_unicode_white_space("a\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(detail::decode_base64_strict("QUJD").value(), (std::vector<std::uint8_t>{'A', 'B', 'C'}));
  EXPECT_EQ(detail::decode_base64_strict("QQ==").value(), (std::vector<std::uint8_t>{'A'}));
  // Q and R are 16 and 17, so the first eight bits are again those of "A" and the four left over
  // are 0001 instead of zero. Accepting it would give one byte two spellings.
  EXPECT_FALSE(detail::decode_base64_strict("QR=="));  // trailing bits
  EXPECT_FALSE(detail::decode_base64_strict("QQ="));
  EXPECT_FALSE(detail::decode_base64_strict("QQ"));
  EXPECT_FALSE(detail::decode_base64_strict("Q==="));
  EXPECT_FALSE(detail::decode_base64_strict("QQ==QUJD"));  // padding in the middle
}

}  // namespace
}  // namespace zumrek
