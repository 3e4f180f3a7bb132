/*
 * Pins down the compressed frame format and the Windows-style handle API around it. A frame is a
 * 12-byte header (magic and original size) followed by a zlib stream. Callers first ask for the
 * size with an empty buffer, which fails with ERROR_INSUFFICIENT_BUFFER and reports the bytes
 * needed, then call again with room for them. Results are checked against frames written by hand
 * as well as by round trips, so a matching mistake in both directions would still show. Failure
 * reasons come from GetLastError, which must be read before another call replaces them.
 */
#include "platform/compression/compression.h"
#include "tests/support/hex_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

using namespace platform::compression;

namespace {

using velkin_test::Bytes;

// The frame of "a", written out by hand: magic, original size 1 as eight
// little-endian bytes, then the zlib stream (header 78 9C, the fixed-Huffman
// block 4B 04 00, Adler-32 00 62 00 62).
const Bytes kFrameOfA = {'V', 'K', 'Z', '1', 1, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x9C, 0x4B, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62};
// The frame of nothing: original size 0, the empty zlib stream.
const Bytes kFrameOfNothing = {'V', 'K', 'Z', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

// Owns one handle for the length of a scope. A failed create is only recorded as a test failure,
// so the test body still runs with h as the create call left it.
struct Compressor {
  COMPRESSOR_HANDLE h = nullptr;
  Compressor() { EXPECT_TRUE(CreateCompressor(COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, &h)); }
  ~Compressor() { CloseCompressor(h); }
};

struct Decompressor {
  DECOMPRESSOR_HANDLE h = nullptr;
  Decompressor() { EXPECT_TRUE(CreateDecompressor(COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, &h)); }
  ~Decompressor() { CloseDecompressor(h); }
};

// Decompress as the callers do: the size query must fail with
// ERROR_INSUFFICIENT_BUFFER, then one call with a buffer of that size.
std::optional<Bytes> TwoStepDecompress(const Bytes& frame, std::uint32_t* query_error = nullptr) {
  Decompressor d;
  std::size_t needed = 0;
  bool ok = Decompress(d.h, frame.data(), frame.size(), nullptr, 0, &needed);
  // On success the error is given as ERROR_SUCCESS directly, without asking GetLastError.
  if (query_error) *query_error = ok ? ERROR_SUCCESS : GetLastError();
  if (ok || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  Bytes out(needed);
  std::size_t written = 0;
  if (!Decompress(d.h, frame.data(), frame.size(), out.data(), out.size(), &written)) return std::nullopt;
  // The second call reports how much it really wrote, and the result is cut to that.
  out.resize(written);
  return out;
}

// Returns the error of a decompression that must fail. The 64 KiB buffer is far larger than the
// sizes its callers declare (1 or 2 bytes), so a short buffer can't be the cause. The return value
// is read before d is destroyed, so closing the handle can't change it.
std::uint32_t DecompressError(const Bytes& frame) {
  Decompressor d;
  Bytes out(1 << 16);
  std::size_t written = 0;
  EXPECT_FALSE(Decompress(d.h, frame.data(), frame.size(), out.data(), out.size(), &written));
  return GetLastError();
}

}  // namespace

TEST(CompressionTest, FrameBytesOfAKnownInput) {
  Compressor c;
  const std::uint8_t a = 'a';
  std::size_t needed = 0;
  EXPECT_FALSE(Compress(c.h, &a, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, kFrameOfA.size());

  // One byte short of the 21 needed (12 header, 9 stream). The call must fail and still report the
  // full size.
  Bytes small(needed - 1);
  std::size_t written = 0;
  EXPECT_FALSE(Compress(c.h, &a, 1, small.data(), small.size(), &written));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(written, kFrameOfA.size());

  Bytes out(needed);
  ASSERT_TRUE(Compress(c.h, &a, 1, out.data(), out.size(), &written));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(written, kFrameOfA.size());
  EXPECT_EQ(out, kFrameOfA);

  // A null pointer is accepted together with length 0; HandlesAndArguments shows it refused with
  // length 5.
  EXPECT_EQ(*CompressBuffer(nullptr, 0), kFrameOfNothing);
}

TEST(CompressionTest, DecompressAHandWrittenFrame) {
  std::uint32_t query = 0;
  EXPECT_EQ(TwoStepDecompress(kFrameOfA, &query), Bytes{'a'});
  EXPECT_EQ(query, ERROR_INSUFFICIENT_BUFFER);

  Decompressor d;
  std::size_t size = 0;
  EXPECT_FALSE(Decompress(d.h, kFrameOfA.data(), kFrameOfA.size(), nullptr, 0, &size));
  EXPECT_EQ(size, 1u);
  std::uint8_t one = 0;
  ASSERT_TRUE(Decompress(d.h, kFrameOfA.data(), kFrameOfA.size(), &one, 1, &size));
  EXPECT_EQ(one, 'a');
}

// A frame of original size 0 needs no buffer: its size query succeeds
// outright, which the callers count as a failure.
TEST(CompressionTest, EmptyOriginalAnswersTheQueryAtOnce) {
  std::uint32_t query = 0;
  EXPECT_FALSE(TwoStepDecompress(kFrameOfNothing, &query).has_value());
  EXPECT_EQ(query, ERROR_SUCCESS);
  EXPECT_EQ(DecompressBuffer(kFrameOfNothing.data(), kFrameOfNothing.size()), Bytes{});
}

TEST(CompressionTest, RoundTrips) {
  // The fixed seed yields the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::vector<Bytes> inputs;
  // Three kinds of input: one repeated byte that shrinks greatly, random bytes that hardly shrink,
  // and markup ending in non-ASCII UTF-8.
  inputs.push_back(Bytes(100000, 'x'));
  Bytes random(70000);
  for (auto& b : random) b = static_cast<std::uint8_t>(gen());
  inputs.push_back(random);
  std::string xml = "<logins>";
  for (int i = 0; i < 200; ++i) xml += "<login protocol=\"1\" login=\"user" + std::to_string(i) + "@mail.ru\"/>";
  xml += "</logins>\xD0\x9F\xD1\x80\xD0\xB8";
  inputs.emplace_back(xml.begin(), xml.end());
  for (const Bytes& in : inputs) {
    auto frame = CompressBuffer(in.data(), in.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 4), (Bytes{'V', 'K', 'Z', '1'}));
    std::uint64_t declared = 0;
    // Reads the size field byte by byte, lowest first, without help from the library. For 100000
    // (0x186A0) the field starts A0 86 01.
    for (int i = 0; i < 8; ++i) declared |= static_cast<std::uint64_t>((*frame)[4 + i]) << (8 * i);
    EXPECT_EQ(declared, in.size());
    EXPECT_EQ(TwoStepDecompress(*frame), in);
  }
  EXPECT_LT(CompressBuffer(inputs[0].data(), inputs[0].size())->size(), 1000u);
}

TEST(CompressionTest, DamagedFramesAreRefused) {
  // Works on a fresh copy each time, so the damage of one case doesn't carry over to the next.
  auto with = [](std::function<void(Bytes&)> change) {
    Bytes f = kFrameOfA;
    change(f);
    return f;
  };
  const Bytes cases[] = {
      Bytes{},
      Bytes{'V', 'K', 'Z'},
      Bytes(kFrameOfA.begin(), kFrameOfA.begin() + 12),                            // header only
      with([](Bytes& f) { f[3] = '2'; }),                                           // wrong magic
      Bytes(kFrameOfA.begin(), kFrameOfA.end() - 1),                               // cut stream
      with([](Bytes& f) { f.push_back(0); }),                                       // bytes after the stream
      with([](Bytes& f) { f.back() ^= 1; }),                                        // Adler-32 mismatch
      with([](Bytes& f) { f[14] ^= 0x40; }),                                        // damaged block
      with([](Bytes& f) { f[4] = 2; }),                                             // declares 2, holds 1
      with([](Bytes& f) { f[4] = 0; }),                                             // declares 0, holds 1
      Bytes{'n', 'o', 't', ' ', 'c', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd'},  // plain bytes
  };
  // The two-step path and the one-call helper must both refuse each frame.
  for (const Bytes& f : cases) {
    EXPECT_FALSE(TwoStepDecompress(f).has_value());
    EXPECT_FALSE(DecompressBuffer(f.data(), f.size()).has_value());
  }
  // Wrong magic, a bad checksum and a false size share one error code, so callers can't tell them
  // apart by it.
  EXPECT_EQ(DecompressError(with([](Bytes& f) { f[3] = '2'; })), ERROR_BAD_COMPRESSION_BUFFER);
  EXPECT_EQ(DecompressError(with([](Bytes& f) { f.back() ^= 1; })), ERROR_BAD_COMPRESSION_BUFFER);
  EXPECT_EQ(DecompressError(with([](Bytes& f) { f[4] = 2; })), ERROR_BAD_COMPRESSION_BUFFER);
}

// An original size the payload cannot produce is refused by the size query
// itself, so nobody allocates for it.
TEST(CompressionTest, ImpossibleSizesAreRefusedBeforeAllocation) {
  Decompressor d;
  std::size_t needed = 0;
  Bytes f = kFrameOfA;  // 9 bytes of payload: at most 9 * 1032 bytes of output
  // One byte over the bound (9289), then 2^40, then the largest 64-bit value, which would expose a
  // bound check that overflows.
  for (std::uint64_t declared : {std::uint64_t{9 * 1032 + 1}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    for (int i = 0; i < 8; ++i) f[4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    EXPECT_FALSE(Decompress(d.h, f.data(), f.size(), nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMPRESSION_BUFFER);
    EXPECT_EQ(needed, 0u);
  }
  // Exactly at the bound, 9288 bytes. The query accepts it although the stream holds only one
  // byte, so this answer doesn't prove that the frame will decompress.
  for (int i = 0; i < 8; ++i) f[4 + i] = static_cast<std::uint8_t>(std::uint64_t{9 * 1032} >> (8 * i));
  EXPECT_FALSE(Decompress(d.h, f.data(), f.size(), nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);  // possible, so it is asked for
  EXPECT_EQ(needed, 9u * 1032u);
}

TEST(CompressionTest, HandlesAndArguments) {
  COMPRESSOR_HANDLE c = nullptr;
  EXPECT_FALSE(CreateCompressor(COMPRESS_ALGORITHM_XPRESS, nullptr, &c));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(c, nullptr);
  // A known algorithm with the raw flag gives ERROR_NOT_SUPPORTED, distinct from the
  // ERROR_INVALID_PARAMETER for an algorithm that isn't accepted.
  EXPECT_FALSE(CreateCompressor(COMPRESS_ALGORITHM_XPRESS_HUFF | COMPRESS_RAW, nullptr, &c));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(CreateCompressor(COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::size_t n = 0;
  EXPECT_FALSE(Compress(nullptr, "x", 1, nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(Decompress(nullptr, kFrameOfA.data(), kFrameOfA.size(), nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseCompressor(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  Compressor ok;
  EXPECT_FALSE(Compress(ok.h, nullptr, 5, nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a place to report the size, a size query has no use and is refused as a bad argument.
  EXPECT_FALSE(Compress(ok.h, "x", 1, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CompressionTest, LastErrorIsPerThread) {
  COMPRESSOR_HANDLE c = nullptr;
  EXPECT_FALSE(CreateCompressor(0, nullptr, &c));
  // Starts at a value other than ERROR_SUCCESS, so the check below proves that the thread wrote
  // it. The join makes the value ready to read.
  std::uint32_t other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  // The other thread's reading leaves this thread's error from the failed create in place.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
