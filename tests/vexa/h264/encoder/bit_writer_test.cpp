/*
 * Checks the H.264 bit writer and the step that turns its bits into a NAL unit, by comparing the
 * output with bits and bytes worked out by hand. Each test attaches a BitWriter to a buffer of its
 * own with BitsStart before the first put; the byte comparisons come after FlushCache or
 * FinishNal. The limit tests announce less room than the vector really has and fill the rest with
 * EE, so that a write past the limit shows up.
 */
#include "vexa/h264/encoder/bit_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"
#include "tests/vexa/h264/encoder/written_bits.h"
#include "vexa/h264/encoder/nal_writer.h"

namespace vexa::h264 {
namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

// The write functions capture nothing, so they convert to plain function pointers; bits holds the
// expected output as 0 and 1 characters, first written bit first.
struct CodeCase {
  const char* name;
  void (*write)(BitWriter&);
  const char* bits;
};

// A code is value + 1 in binary after one fewer zeros than it has digits: 4 gives 5, 101, hence
// 00101. Signed -2 maps to 4 and shares that code.
TEST(BitWriterTest, ExpGolombCodes) {
  const CodeCase cases[] = {
      {"ue(0)", [](BitWriter& w) { PutUe(w, 0); }, "1"},
      {"ue(4)", [](BitWriter& w) { PutUe(w, 4); }, "00101"},
      {"se(-2)", [](BitWriter& w) { PutSe(w, -2); }, "00101"},
      {"se(1)", [](BitWriter& w) { PutSe(w, 1); }, "010"},
      {"se(0)", [](BitWriter& w) { PutSe(w, 0); }, "1"},
      {"ue(65535) across a word", [](BitWriter& w) { PutBits(w, 30, 0); PutUe(w, 65535); },
       "000000000000000000000000000000" "0000000000000000" "10000000000000000"},
      {"ue(2^32-1)", [](BitWriter& w) { PutUe(w, 0xFFFFFFFFu); },
       "00000000000000000000000000000000" "100000000000000000000000000000000"},
      {"ue(2^31)", [](BitWriter& w) { PutUe(w, 0x80000000u); },
       "0000000000000000000000000000000" "10000000000000000000000000000001"},
  };
  for (const CodeCase& c : cases) {
    std::vector<std::uint8_t> buffer(32);
    BitWriter w;
    BitsStart(w, buffer.data(), buffer.size());
    c.write(w);
    EXPECT_EQ(vexa_test::WrittenBits(w), c.bits) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(UeLength(0)), 1u);
  }
  EXPECT_EQ(UeLength(4), 5);
  EXPECT_EQ(SeLength(-2), 5);
  // Here value + 1 is 2^32, which needs 33 bits: 32 zeros and 33 digits make 65. A 32-bit sum
  // would wrap to 0.
  EXPECT_EQ(UeLength(0xFFFFFFFFu), 65);
}

TEST(BitWriterTest, AlignZeroPadsToAByte) {
  std::vector<std::uint8_t> buffer(8);
  BitWriter w;
  BitsStart(w, buffer.data(), buffer.size());
  // 101 padded with five zeros is the A0 expected below.
  PutBits(w, 3, 5);
  EXPECT_EQ(AlignZero(w), 8u);
  // Already aligned, so a second call adds nothing.
  EXPECT_EQ(AlignZero(w), 8u);
  PutBits(w, 32, 0xDEADBEEF);
  EXPECT_EQ(BitCount(w), 40u);
  FlushCache(w);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), Hex("A0 DE AD BE EF"));
}

TEST(BitWriterTest, AStorePastTheEndIsRefused) {
  std::vector<std::uint8_t> buffer(8, 0xEE);
  BitWriter w;
  BitsStart(w, buffer.data(), 4);
  // Exactly fills the four announced bytes, which must not count as overflow.
  PutBits(w, 32, 0x01020304);
  EXPECT_FALSE(w.overflow);
  PutBits(w, 8, 0xFF);
  FlushCache(w);
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), Hex("EE EE EE EE"));
}

// NAL units from RBSP bytes given by hand (the stop bit and padding make the
// final 80 byte).
TEST(NalWriterTest, EmulationPrevention) {
  // A 03 goes in when two zeros precede a byte of 3 or less, so 04 and the closing 80 need none.
  // The zero count restarts after each 03, as the last case shows.
  struct Case {
    const char* rbsp;
    const char* nal;
  } const cases[] = {
      {"00 00 00 01", "00 00 00 01  00 00 03 00 01 80"},
      {"00 00 04", "00 00 00 01  00 00 04 80"},
      {"00 00 00 00", "00 00 00 01  00 00 03 00 00 80"},
      {"00 00 03", "00 00 00 01  00 00 03 03 80"},
      {"65 00 00 00 00 00 00", "00 00 00 01  65 00 00 03 00 00 03 00 00 80"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> staging(16), output(32);
    BitWriter w;
    BitsStart(w, staging.data(), staging.size());
    for (std::uint8_t b : Hex(c.rbsp)) PutBits(w, 8, b);
    OutputArea out{output.data(), output.size(), 0, false};
    ASSERT_TRUE(FinishNal(w, out)) << c.rbsp;
    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<long>(out.length)), Hex(c.nal)) << c.rbsp;
  }
}

TEST(NalWriterTest, AUnitThatDoesNotFitFailsAndWritesNothingPastTheEnd) {
  std::vector<std::uint8_t> staging(16), output(16, 0xEE);
  BitWriter w;
  BitsStart(w, staging.data(), staging.size());
  for (std::uint8_t b : Hex("00 00 00 00 11 22")) PutBits(w, 8, b);
  // Start code 4 + 6 bytes + one emulation byte + the stop byte: 12.
  OutputArea out{output.data(), 11, 0, false};
  EXPECT_FALSE(FinishNal(w, out));
  EXPECT_TRUE(out.failed);
  // The length stays 0, so a failed unit adds no partial bytes to the output's count.
  EXPECT_EQ(out.length, 0u);
  EXPECT_EQ(Bytes(output.begin() + 11, output.end()), Hex("EE EE EE EE EE"));
}

}  // namespace
}  // namespace vexa::h264
