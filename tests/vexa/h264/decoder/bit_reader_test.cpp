/*
 * Checks the lowest layer of the decoder's parsing, from raw bytes to syntax values. Extraction
 * turns a byte stream into a unit with its escapes removed and a reader set on it; the Exp-Golomb
 * and bit tests then set up readers directly on hand-made bytes. Much of the weight lies on the
 * limits: codes that do not fit 32 bits, reads past the end, and units cut short. The last test
 * brings the layers together by parsing a sequence parameter set at every truncated length.
 */
#include "vexa/h264/decoder/bit_reader.h"

#include <gtest/gtest.h>

#include "tests/support/hex_bytes.h"
#include "tests/vexa/h264/decoder/decoder_test_util.h"
#include "vexa/h264/decoder/parameter_sets.h"

namespace vexa_test {
namespace bit_reader_cases {

using namespace vexa::h264;
using velkin_test::Hex;

struct ExtractCase {
  const char* what;
  const char* input;
  bool ok;
  const char* unit;     // the unit after escape removal
  // Counted in input bytes, start code and removed escapes included, so it can exceed the unit's
  // size. In the row with four zeros after AA, 3 + 2 + 2 = 7: the last two zeros stay behind for
  // the next start code.
  std::size_t consumed;
};

TEST(NalExtractionTest, UnitsWithAndWithoutStartCodes) {
  const ExtractCase cases[] = {
      {"bare unit: escape removed in place", "65 00 00 03 01 88", true, "65 00 00 01 88", 6},
      {"bare unit: two escapes", "41 00 00 03 00 00 03 03 9A", true, "41 00 00 00 00 03 9A", 9},
      {"bare unit: escape as the last byte", "65 11 00 00 03", false, "", 5},
      {"bare unit: escape followed by a byte above 03", "65 00 00 03 05", false, "", 5},
      {"bare unit: 00 00 02 inside", "65 00 00 02 11", false, "", 5},
      {"start code, unit, next start code", "00 00 00 01 67 AA 00 00 01 68 BB", true, "67 AA", 6},
      {"zeros before the next start code are consumed", "00 00 01 67 AA 00 00 00 00 01 68", true, "67 AA", 7},
      {"escape inside a start-coded unit", "00 00 01 65 00 00 03 01 00 00 01 41", true, "65 00 00 01", 8},
      {"trailing zeros at the end", "00 00 01 67 AA 00 00", true, "67 AA", 7},
      {"escape at the end of a start-coded unit", "00 00 01 65 00 00 03 00 00 01 41", false, "", 7},
      {"no start code after the zeros", "00 00 00 05 67", false, "", 5},
      {"three zeros inside a unit", "00 00 01 67 00 00 00 05", false, "", 8},
      {"a start code with nothing behind", "00 00 01 00 00 01 67", false, "", 3},
  };
  for (const ExtractCase& c : cases) {
    // Not const, because escapes are removed inside this buffer. It is built anew for each row and
    // has to outlive r, whose start is read below.
    std::vector<std::uint8_t> in = Hex(c.input);
    BitReader r;
    std::size_t consumed = 0;
    const int result = ExtractNal(in.data(), in.size(), r, consumed);
    EXPECT_EQ(result == kParseOk, c.ok) << c.what;
    // A refused row checks the refusal alone; unit and consumed are compared just for accepted
    // input.
    if (c.ok) {
      EXPECT_EQ(std::vector<std::uint8_t>(r.start, r.start + r.size), Hex(c.unit)) << c.what;
      EXPECT_EQ(consumed, c.consumed) << c.what;
    }
  }
}

TEST(NalExtractionTest, WalksAStreamUnitByUnit) {
  std::vector<std::uint8_t> in = Hex("00 00 00 01 67 42 00 00 01 68 CE 00 00 00 01 65 88 00 00 03 02 80");
  std::vector<std::vector<std::uint8_t>> units;
  std::size_t at = 0;
  while (at < in.size()) {
    BitReader r;
    std::size_t consumed = 0;
    // The assertion also ends the walk on a refusal, so the loop cannot spin on a unit that
    // consumed nothing.
    ASSERT_EQ(ExtractNal(in.data() + at, in.size() - at, r, consumed), kParseOk);
    units.emplace_back(r.start, r.start + r.size);
    // Advances by consumed rather than r.size: the third unit takes 7 bytes after its start code
    // but leaves 6 once the 03 is gone.
    at += consumed;
  }
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0], Hex("67 42"));
  EXPECT_EQ(units[1], Hex("68 CE"));
  EXPECT_EQ(units[2], Hex("65 88 00 00 02 80"));
}

struct UeCase {
  std::string bits;
  bool ok;
  std::uint32_t value;
};

// With n leading zeros the value is 2^n - 1 plus the n bits after the one: "00111" is 3 + 3 = 6.
// 31 zeros reach at most 2^32 - 2, and 32 zeros start at 2^32 - 1, the largest value that fits.
TEST(ExpGolombTest, UnsignedCodes) {
  const std::string z31(31, '0'), z32(32, '0'), o31(31, '1');
  const UeCase cases[] = {
      {"1", true, 0},
      {"010", true, 1},
      {"011", true, 2},
      {"00111", true, 6},
      {"0001000", true, 7},
      {z31 + "1" + o31, true, 0xFFFFFFFEu},
      {z32 + "1" + z32, true, 0xFFFFFFFFu},            // 32 leading zeros: only 0 fits
      {z32 + "1" + std::string(31, '0') + "1", false, 0},  // 2^32: does not fit
      {z32 + "1" + "1" + std::string(31, '0'), false, 0},
      {z32 + "0" + "1", false, 0},                       // 33 leading zeros
      {"00000001", false, 0},                             // the code runs past the end
      {"", false, 0},
  };
  for (const UeCase& c : cases) {
    const std::vector<std::uint8_t> bytes = BitsToBytes(c.bits);
    // Exactly as many bits as the code: the unit ends where the code does.
    BitReader r;
    ReaderInit(r, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint32_t v = 12345;
    const bool ok = ReadUe(r, v);
    EXPECT_EQ(ok, c.ok) << c.bits;
    if (c.ok) EXPECT_EQ(v, c.value) << c.bits;
  }
}

TEST(ExpGolombTest, SignedCodes) {
  // Odd codes k become (k + 1) / 2 and even ones -k / 2, so 3 gives 2 and 4 gives -2. Code 2^32 -
  // 1 would be +2^31, which an int32 cannot hold; INT32_MIN is the expected result.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"1", 0},     {"010", 1},  {"011", -1}, {"00100", 2}, {"00101", -2}, {"0001000", 4},
      {std::string(32, '0') + "1" + std::string(32, '0'), INT32_MIN},       // code 2^32 - 1
      {std::string(31, '0') + "1" + std::string(31, '1'), -2147483647},      // code 2^32 - 2
      {std::string(31, '0') + "1" + std::string(30, '1') + "0", 2147483647},  // code 2^32 - 3
  };
  for (const auto& [bits, value] : cases) {
    const std::vector<std::uint8_t> bytes = BitsToBytes(bits);
    BitReader r;
    ReaderInit(r, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::int32_t v = 0;
    ASSERT_TRUE(ReadSe(r, v)) << bits;
    EXPECT_EQ(v, value) << bits;
  }
}

TEST(BitReaderTest, EndOfUnitIsKept) {
  const std::vector<std::uint8_t> bytes = Hex("A5 0F");
  BitReader r;
  ReaderInit(r, bytes.data(), 2);
  EXPECT_EQ(ShowBits32(r), 0xA50F0000u);
  EXPECT_EQ(ReadBits(r, 4), 0xAu);
  // Showing does not advance; only the four bits read have moved the window, and zeros fill it
  // behind the last byte.
  EXPECT_EQ(ShowBits32(r), 0x50F00000u);
  EXPECT_FALSE(ByteAligned(r));
  EXPECT_EQ(ReadBits(r, 12), 0x50Fu);
  EXPECT_TRUE(ByteAligned(r));
  // Using up the last bit is not an overrun. The flag is set by the next read, which asks for a
  // bit that does not exist, and the count of bits left then stays at 0.
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(ShowBits32(r), 0u);
  EXPECT_EQ(ReadBits(r, 1), kEndOfStream);
  EXPECT_TRUE(r.overrun);
  EXPECT_EQ(BitsLeft(r), 0u);
}

TEST(BitReaderTest, RbspDataEndsAtTheStopBit) {
  // 1 0 1 | stop bit | zeros, then a cabac-style zero byte.
  const std::vector<std::uint8_t> bytes = Hex("B0 00");
  BitReader r;
  ReaderInit(r, bytes.data(), 2);
  EXPECT_TRUE(MoreRbspData(r));
  ReadBits(r, 3);
  // The next one bit is the last in the unit, which makes it the stop bit and not data, whatever
  // zeros follow.
  EXPECT_FALSE(MoreRbspData(r));
  EXPECT_TRUE(ReadTrailingBits(r));
  BitReader bad;
  const std::vector<std::uint8_t> wrong = Hex("A1");  // 1 0 1 0 0 0 0 1: a one after the stop bit
  ReaderInit(bad, wrong.data(), 1);
  ReadBits(bad, 3);
  // The three bits read leave 00001, so a zero stands where the stop bit has to be.
  EXPECT_FALSE(ReadTrailingBits(bad));
}

// A sequence parameter set with cropping, order count type 1, VUI and one
// HRD; its last byte still holds syntax, so every shorter prefix is cut.
constexpr const char* kLongSps =
    "67 42 00 0B 25 0A 99 1A 0B 13 53 93 FF 00 10 00 0B 6E 02 02 02 80 00 01 F4 80 00 75 30 72 30 07 D0 00 "
    "7D 0D EF 7C 0F 14 2A A0";

TEST(BitReaderTest, TruncatedSequenceParameterSetIsRefusedAtEveryLength) {
  const std::vector<std::uint8_t> whole = Hex(kLongSps);
  {
    // The whole set must parse first; otherwise the refusals below could come from a bad set
    // instead of the missing bytes.
    auto n = Hold(whole);
    Sps sps;
    ASSERT_EQ(ParseSps(n->r, sps), kParseOk);
  }
  for (std::size_t len = 0; len < whole.size(); ++len) {
    auto n = Hold(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)));
    // Prefixes already refused at the unit header, before any parameter set syntax, have nothing
    // for ParseSps to read.
    if (n->headerResult != kParseOk) continue;
    // A fresh Sps for each length keeps values from an earlier parse out of this one.
    Sps sps;
    EXPECT_EQ(ParseSps(n->r, sps), kParseRefused) << len << " bytes";
  }
}

}  // namespace bit_reader_cases
}  // namespace vexa_test
