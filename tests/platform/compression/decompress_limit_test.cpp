// Bounded decompression: a frame over the caller's limit costs nothing, a
// frame that lies about its size is refused in bounded memory, and a frame
// that really inflates to a large size is held in one buffer only. Memory is
// measured through the allocations the reader really makes.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/compression/compression.h"

using namespace platform::compression;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

void PutDeclared(Bytes& frame, std::uint64_t size) {
  for (int i = 0; i < 8; ++i) frame[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

Bytes FrameOfZeros(std::size_t size) {
  const Bytes zeros(size, 0);
  std::optional<Bytes> frame = CompressBuffer(zeros.data(), zeros.size());
  EXPECT_TRUE(frame.has_value());
  return frame.value_or(Bytes{});
}

}  // namespace

TEST(DecompressLimitTest, FrameOverTheLimitIsRefusedFromItsHeader) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  const Bytes frame = FrameOfZeros(kMiB);
  std::optional<Bytes> out;
  const std::size_t peak = velkin_test::PeakAllocationDuring([&] { out = DecompressBuffer(frame.data(), frame.size(), kMiB - 1); });
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_LT(peak, 4096u);  // nothing inflated, nothing allocated for the output

  out = DecompressBuffer(frame.data(), frame.size(), kMiB);  // a limit is inclusive
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), kMiB);
  EXPECT_EQ(FrameOriginalSize(frame.data(), frame.size()), std::optional<std::uint64_t>(kMiB));
}

// 1 MiB of junk behind a header that claims 1032 times as much (about 1 GiB,
// the most deflate could give): refused without allocating for the claim,
// with and without a limit of the caller's.
TEST(DecompressLimitTest, JunkClaimingAHugeSizeIsRefusedInBoundedMemory) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  Bytes frame(kFrameHeaderSize + kMiB);
  std::mt19937 rng(63);
  for (std::size_t i = kFrameHeaderSize; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(rng());
  frame[0] = 'V', frame[1] = 'K', frame[2] = 'Z', frame[3] = '1';
  frame[kFrameHeaderSize] = 0x78, frame[kFrameHeaderSize + 1] = 0x9C;  // a zlib header, then junk
  PutDeclared(frame, std::uint64_t{1032} * kMiB);
  ASSERT_TRUE(FrameOriginalSize(frame.data(), frame.size()).has_value());  // possible by its size

  for (std::size_t limit : {std::size_t{64} * kMiB, ~std::size_t{0}}) {
    std::optional<Bytes> out;
    const std::size_t peak = velkin_test::PeakAllocationDuring([&] { out = DecompressBuffer(frame.data(), frame.size(), limit); });
    EXPECT_FALSE(out.has_value());
    EXPECT_LT(peak, 256 * 1024u) << limit;
  }
}

// A real stream whose end is damaged (checksum) or that holds less than it
// declares inflates only through the checking window before it is refused.
TEST(DecompressLimitTest, StreamDamagedAtItsEndIsRefusedBeforeTheOutputIsAllocated) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  const std::size_t size = 8 * kMiB;
  Bytes damaged = FrameOfZeros(size);
  damaged.back() ^= 1;  // Adler-32
  Bytes longer = FrameOfZeros(size);
  PutDeclared(longer, size + 1);
  for (const Bytes* frame : {&damaged, &longer}) {
    std::optional<Bytes> out;
    const std::size_t peak =
        velkin_test::PeakAllocationDuring([&] { out = DecompressBuffer(frame->data(), frame->size(), 64 * kMiB); });
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMPRESSION_BUFFER);
    EXPECT_LT(peak, 256 * 1024u);
  }
}

// A bomb under the limit (16 MiB of zeros from about 16 KiB) loads, holding
// one output-sized buffer and nothing more of its size.
TEST(DecompressLimitTest, BombUnderTheLimitLoadsWithOneOutputBuffer) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  const std::size_t size = 16 * kMiB;
  const Bytes frame = FrameOfZeros(size);
  ASSERT_LT(frame.size(), size / 512);
  std::optional<Bytes> out;
  const std::size_t peak = velkin_test::PeakAllocationDuring([&] { out = DecompressBuffer(frame.data(), frame.size(), 64 * kMiB); });
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), size);
  EXPECT_EQ(std::count(out->begin(), out->end(), 0), static_cast<std::ptrdiff_t>(size));
  EXPECT_GE(peak, size);
  EXPECT_LT(peak, size + 256 * 1024);
}
