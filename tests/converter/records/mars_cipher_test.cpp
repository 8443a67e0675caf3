/*
 * Checks the MARS block cipher in three ways: against fixed known answers, against Crypto++ on
 * random input, and against itself for key sizes that Crypto++ does not take. Every test builds a
 * key schedule with Create, which yields nothing for an invalid key length, and sends single
 * blocks through the two small helpers. The last test covers the in-place ECB calls and compares
 * them with the single-block results, so it relies on the earlier tests having proved those right.
 */
#include "converter/records/mars_cipher.h"

#include <cryptopp/mars.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text.h"

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// conversion the test goes on with whatever out holds.
std::string Hex(std::u16string_view hex) {
  std::string out;
  EXPECT_TRUE(text::HexToBytes(hex, out)) << text::ToUtf8(hex);
  return out;
}

// EncryptBlock is given no length, so plain must hold a full block of 16 bytes; a shorter string
// would be read and written past its end. The same goes for Decrypt.
std::string Encrypt(const mars::KeySchedule& schedule, const std::string& plain) {
  std::string out(plain.size(), '\0');
  schedule.EncryptBlock(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string Decrypt(const mars::KeySchedule& schedule, const std::string& cipher) {
  std::string out(cipher.size(), '\0');
  schedule.DecryptBlock(reinterpret_cast<const uint8_t*>(cipher.data()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// The published known answers of the cipher with its revised key schedule,
// for 128-, 192- and 256-bit keys.
TEST(MarsCipherTest, KnownAnswers) {
  // Key lengths of 32, 48 and 64 hex digits are 16, 24 and 32 bytes. The third row feeds the
  // cipher text of the second back in as plain text under the same key, so those two rows form a
  // chain.
  const struct {
    const char16_t* key;
    const char16_t* plain;
    const char16_t* cipher;
  } cases[] = {
      {u"80000000000000000000000000000000", u"00000000000000000000000000000000", u"B3E2AD5608AC1B6733A7CB4FDF8F9952"},
      {u"00000000000000000000000000000000", u"00000000000000000000000000000000", u"DCC07B8DFB0738D6E30A22DFCF27E886"},
      {u"00000000000000000000000000000000", u"DCC07B8DFB0738D6E30A22DFCF27E886", u"33CAFFBDDC7F1DDA0F9C15FA2F30E2FF"},
      {u"CB14A1776ABBC1CDAFE7243DEF2CEA02", u"F94512A9B42D034EC4792204D708A69B", u"225DA2CB64B73F79069F21A5E3CB8522"},
      {u"86EDF4DA31824CABEF6A4637C40B0BAB", u"4DF955AD5B398D66408D620A2B27E1A9", u"A4B737340AE6D2CAFD930BA97D86129F"},
      {u"000000000000000000000000000000000000000000000000", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       u"97778747D60E425C2B4202599DB856FB"},
      {u"D158860838874D9500000000000000000000000000000000", u"93A953A82C10411DD158860838874D95",
       u"4FA0E5F64893131712F01408D233E9F7"},
      {u"791739A58B04581A93A953A82C10411DD158860838874D95", u"6761C42D3E6142D2A84FBFADB383158F",
       u"F706BC0FD97E28B6F1AF4E17D8755FFF"},
      {u"0000000000000000000000000000000000000000000000000000000000000000", u"62E45B4CF3477F1DD65063729D9ABA8F",
       u"0F4B897EA014D21FBC20F1054A42F719"},
      {u"FBA167983E7AEF22317CE28C02AAE1A3E8E5CC3CEDBEA82A99DBC39AD65E7227", u"1344ABA4D3C44708A8A72116D4F49384",
       u"458335D95EA42A9F4DCCD41AECC2390D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.key));
    const auto schedule = mars::KeySchedule::Create(Hex(c.key));
    ASSERT_TRUE(schedule);
    EXPECT_EQ(Encrypt(*schedule, Hex(c.plain)), Hex(c.cipher));
    EXPECT_EQ(Decrypt(*schedule, Hex(c.cipher)), Hex(c.plain));
  }
}

// Crypto++ takes keys of 16 to 56 bytes in steps of 8; both sides must agree
// on random keys and blocks of every one of those sizes (keys whose subkeys
// need the long-run repair are among them).
TEST(MarsCipherTest, AgreesWithCryptoPlusPlusForEveryKeySizeItTakes) {
  // The fixed seed gives the same keys and blocks on every run, so a failure can be repeated. Six
  // key sizes with 50 trials each make 300 comparisons.
  std::mt19937 random(20261216);
  auto bytes = [&](size_t n) {
    std::string out(n, '\0');
    for (char& b : out) b = static_cast<char>(random() & 0xff);
    return out;
  };
  for (size_t key_size = 16; key_size <= 56; key_size += 8) {
    SCOPED_TRACE(key_size);
    for (int trial = 0; trial < 50; ++trial) {
      const std::string key = bytes(key_size);
      const std::string plain = bytes(16);
      const auto ours = mars::KeySchedule::Create(key);
      ASSERT_TRUE(ours);
      CryptoPP::MARS::Encryption theirs_enc(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
      CryptoPP::MARS::Decryption theirs_dec(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
      std::string expected(16, '\0');
      theirs_enc.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(plain.data()),
                              reinterpret_cast<CryptoPP::byte*>(expected.data()));
      ASSERT_EQ(Encrypt(*ours, plain), expected);
      std::string back(16, '\0');
      theirs_dec.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(expected.data()),
                              reinterpret_cast<CryptoPP::byte*>(back.data()));
      // Crypto++ has to undo its own result first. Only then does a mismatch on the next line
      // point at the cipher under test.
      ASSERT_EQ(back, plain);
      ASSERT_EQ(Decrypt(*ours, expected), plain);
    }
  }
}

// The sizes Crypto++ refuses (4-byte steps, among them the 36-byte key text of
// the legacy files) still make a cipher that decrypts what it encrypts, and
// differently from the key one word shorter.
TEST(MarsCipherTest, KeysInFourByteStepsAndInvalidLengths) {
  const std::string plain = "sixteen bytes!!!";
  // Exactly 56 characters, the longest key accepted, so every size in the loop is a prefix of the
  // same text.
  const std::string key56 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST";
  for (size_t size = 16; size <= 56; size += 4) {
    SCOPED_TRACE(size);
    const auto schedule = mars::KeySchedule::Create(std::string_view(key56).substr(0, size));
    ASSERT_TRUE(schedule);
    const std::string cipher = Encrypt(*schedule, plain);
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(Decrypt(*schedule, cipher), plain);
    // At 16 bytes there is no valid shorter key to compare with, since 12 is refused. From 20 on,
    // the shorter size was already created in the previous pass. A schedule that ignored the last
    // key word would give equal cipher texts here.
    if (size > 16) {
      const auto shorter = mars::KeySchedule::Create(std::string_view(key56).substr(0, size - 4));
      EXPECT_NE(Encrypt(*shorter, plain), cipher);
    }
  }
  // 0 and 12 are too short, 60 is too long, and 15, 17 and 35 are within the range or next to it
  // but not multiples of 4.
  for (size_t size : {0u, 12u, 15u, 17u, 35u, 60u}) {
    EXPECT_FALSE(mars::KeySchedule::Create(std::string(size, 'k'))) << size;
  }
}

TEST(MarsCipherTest, EcbLeavesAShortTailAsItIs) {
  const auto schedule = mars::KeySchedule::Create("3D19B2E7-80F4-4A6C-9E21-5BD07C43A98F");
  ASSERT_TRUE(schedule);
  const std::string plain = "0123456789ABCDEF0123456789abcdefTAILtail";  // 40 bytes
  std::string data = plain;
  schedule->EncryptEcb(reinterpret_cast<uint8_t*>(data.data()), data.size());
  // Each block must equal the block encrypted alone, so nothing is carried over from one block to
  // the next. The 40 bytes are two blocks of 16 and a tail of 8.
  EXPECT_EQ(data.substr(0, 16), Encrypt(*schedule, plain.substr(0, 16)));
  EXPECT_EQ(data.substr(16, 16), Encrypt(*schedule, plain.substr(16, 16)));
  EXPECT_EQ(data.substr(32), "TAILtail");
  // Decryption has to skip the same tail; if it treated those 8 bytes differently, the round trip
  // would not give the text back.
  schedule->DecryptEcb(reinterpret_cast<uint8_t*>(data.data()), data.size());
  EXPECT_EQ(data, plain);
}

}  // namespace
