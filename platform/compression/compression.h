// Buffer compression with the calls of the Windows Compression API
// (CreateCompressor, Compress, CreateDecompressor, Decompress, Close...):
// BOOL-style results, the failure reason in the thread's last error
// (GetLastError below), and the size query: a call without an output buffer,
// or with one too small, fails with ERROR_INSUFFICIENT_BUFFER and stores the
// size it needs.
//
// The algorithm requested is XPRESS Huffman, but the bytes are our own frame,
// readable by every installation of this program (not by Windows):
//
//   offset 0   4 bytes  magic "VKZ1"
//   offset 4   8 bytes  original size, unsigned, little-endian
//   offset 12  ...      the data compressed with zlib (RFC 1950: deflate
//                       stream with its 2-byte header and Adler-32 check)
//
// Decompress trusts nothing in the frame: a wrong magic, an original size
// larger than deflate can produce from the input (1032 bytes per input byte),
// a damaged stream, a checksum mismatch, a size that differs from the one
// declared or bytes after the stream all fail with ERROR_BAD_COMPRESSION_BUFFER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::compression {

constexpr std::uint32_t COMPRESS_ALGORITHM_MSZIP = 2;
constexpr std::uint32_t COMPRESS_ALGORITHM_XPRESS = 3;
constexpr std::uint32_t COMPRESS_ALGORITHM_XPRESS_HUFF = 4;
constexpr std::uint32_t COMPRESS_ALGORITHM_LZMS = 5;
constexpr std::uint32_t COMPRESS_RAW = 1u << 29;

// Win32 error codes these calls leave in the last error.
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr std::uint32_t ERROR_BAD_COMPRESSION_BUFFER = 605;

// The frame.
constexpr std::uint8_t kFrameMagic[4] = {'V', 'K', 'Z', '1'};
constexpr std::size_t kFrameHeaderSize = 12;

struct CompressorObject;
struct DecompressorObject;
using COMPRESSOR_HANDLE = CompressorObject*;
using DECOMPRESSOR_HANDLE = DecompressorObject*;
// Custom allocation routines are not supported: pass null.
struct COMPRESS_ALLOCATION_ROUTINES;

// The last error of the calling thread, set by every call below (ERROR_SUCCESS
// after a call that succeeded).
std::uint32_t GetLastError();

// Algorithm must be COMPRESS_ALGORITHM_XPRESS_HUFF (ERROR_INVALID_PARAMETER
// otherwise; ERROR_NOT_SUPPORTED with COMPRESS_RAW or allocation routines).
bool CreateCompressor(std::uint32_t Algorithm, const COMPRESS_ALLOCATION_ROUTINES* AllocationRoutines,
                      COMPRESSOR_HANDLE* CompressorHandle);
// Compresses a buffer into one frame. *CompressedDataSize receives the frame's
// size: the bytes written on success, the bytes needed on
// ERROR_INSUFFICIENT_BUFFER.
bool Compress(COMPRESSOR_HANDLE CompressorHandle, const void* UncompressedData, std::size_t UncompressedDataSize,
              void* CompressedBuffer, std::size_t CompressedBufferSize, std::size_t* CompressedDataSize);
bool CloseCompressor(COMPRESSOR_HANDLE CompressorHandle);

bool CreateDecompressor(std::uint32_t Algorithm, const COMPRESS_ALLOCATION_ROUTINES* AllocationRoutines,
                        DECOMPRESSOR_HANDLE* DecompressorHandle);
// Decompresses one frame. *UncompressedDataSize receives the original size:
// the bytes written on success, the bytes needed on ERROR_INSUFFICIENT_BUFFER.
// A frame of original size 0 needs no buffer and succeeds at once.
bool Decompress(DECOMPRESSOR_HANDLE DecompressorHandle, const void* CompressedData, std::size_t CompressedDataSize,
                void* UncompressedBuffer, std::size_t UncompressedBufferSize, std::size_t* UncompressedDataSize);
bool CloseDecompressor(DECOMPRESSOR_HANDLE DecompressorHandle);

// Whole-buffer helpers over the calls above (size query, then the call);
// nothing on failure.
std::optional<std::vector<std::uint8_t>> CompressBuffer(const std::uint8_t* data, std::size_t size);

// The original size a frame declares; nothing for bytes that are not a frame
// or declare more than their payload can produce. Inflates nothing.
std::optional<std::uint64_t> FrameOriginalSize(const std::uint8_t* data, std::size_t size);

// Decompresses one frame for a reader that bounds what it accepts. A frame
// declaring more than `limit` bytes is refused from its header alone
// (ERROR_FILE_TOO_LARGE), before anything is inflated or allocated. Otherwise
// the stream is first inflated through a small fixed window and checked
// (damage, checksum, exact size, nothing after it: ERROR_BAD_COMPRESSION_BUFFER),
// and only then is the output allocated, once, at its exact size and filled:
// a caller never holds more than the one output-sized buffer it is handed
// (the stream is inflated twice for that). Nothing on failure; the reason is
// in GetLastError.
std::optional<std::vector<std::uint8_t>> DecompressBuffer(const std::uint8_t* data, std::size_t size,
                                                          std::size_t limit);
// The same without a limit of the caller's own (the frame's own bound, 1032
// output bytes per payload byte, still holds).
std::optional<std::vector<std::uint8_t>> DecompressBuffer(const std::uint8_t* data, std::size_t size);

}  // namespace platform::compression
