#include "platform/compression/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace platform::compression {

struct CompressorObject {
  std::uint32_t algorithm;
};
struct DecompressorObject {
  std::uint32_t algorithm;
};

namespace {

thread_local std::uint32_t t_last_error = ERROR_SUCCESS;

bool Fail(std::uint32_t error) {
  t_last_error = error;
  return false;
}

bool Succeed() {
  t_last_error = ERROR_SUCCESS;
  return true;
}

// Most output deflate can produce per input byte.
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::uint32_t CheckCreate(std::uint32_t algorithm, const COMPRESS_ALLOCATION_ROUTINES* routines) {
  if (algorithm & COMPRESS_RAW) return ERROR_NOT_SUPPORTED;
  if (routines != nullptr) return ERROR_NOT_SUPPORTED;
  if (algorithm != COMPRESS_ALGORITHM_XPRESS_HUFF) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

void PutFrameHeader(std::uint8_t* out, std::uint64_t original) {
  std::memcpy(out, kFrameMagic, 4);
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(original >> (8 * i));
}

// Window the stream is inflated into when its output is only checked.
constexpr std::size_t kCheckWindow = 64 * 1024;

// Inflates exactly `expected` bytes into out; false unless the stream ends
// there, its check matches and no input is left over. With a null `out` the
// output goes through a small window and is dropped: the stream is checked in
// bounded memory, whatever it declares.
bool InflateExact(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t expected) {
  std::unique_ptr<std::uint8_t[]> window;
  if (out == nullptr && expected > 0) {
    window.reset(new (std::nothrow) std::uint8_t[kCheckWindow]);
    if (!window) return false;
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::uint8_t probe = 0;
  zs.next_in = const_cast<Bytef*>(in);
  std::size_t in_left = in_size;
  std::size_t given = 0;  // output room handed to inflate so far
  bool probing = false;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && in_left > 0) {
      zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
      in_left -= zs.avail_in;
    }
    if (zs.avail_out == 0) {
      if (probing) {
        rc = Z_DATA_ERROR;  // more output than declared
        break;
      }
      if (given < expected) {
        const std::size_t room = out != nullptr ? std::numeric_limits<uInt>::max() : kCheckWindow;
        const std::size_t chunk = std::min(expected - given, room);
        zs.next_out = out != nullptr ? out + given : window.get();
        zs.avail_out = static_cast<uInt>(chunk);
        given += chunk;
      } else {
        // Output full: the stream must end here; a 1-byte probe tells
        // whether more data follows.
        zs.next_out = &probe;
        zs.avail_out = 1;
        probing = true;
      }
    }
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK) break;  // the end, damaged data, or input used up (Z_BUF_ERROR)
  }
  const bool ok = rc == Z_STREAM_END && zs.total_out == expected && zs.avail_in == 0 && in_left == 0;
  inflateEnd(&zs);
  return ok;
}

// The original size a frame declares, when the bytes are a frame and its
// payload can produce that many bytes; nothing otherwise.
std::optional<std::uint64_t> DeclaredSize(const std::uint8_t* in, std::size_t size) {
  if (in == nullptr || size < kFrameHeaderSize || std::memcmp(in, kFrameMagic, 4) != 0) return std::nullopt;
  std::uint64_t original = 0;
  for (int i = 0; i < 8; ++i) original |= static_cast<std::uint64_t>(in[4 + i]) << (8 * i);
  const std::uint64_t payload = size - kFrameHeaderSize;
  // A size the payload cannot hold is a lie: refuse it before anyone
  // allocates for it.
  if (payload == 0 || (original + kMaxInflateRatio - 1) / kMaxInflateRatio > payload ||
      original > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    return std::nullopt;
  return original;
}

}  // namespace

std::uint32_t GetLastError() { return t_last_error; }

bool CreateCompressor(std::uint32_t Algorithm, const COMPRESS_ALLOCATION_ROUTINES* AllocationRoutines,
                      COMPRESSOR_HANDLE* CompressorHandle) {
  if (CompressorHandle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *CompressorHandle = nullptr;
  if (std::uint32_t e = CheckCreate(Algorithm, AllocationRoutines)) return Fail(e);
  *CompressorHandle = new (std::nothrow) CompressorObject{Algorithm};
  if (*CompressorHandle == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  return Succeed();
}

bool CloseCompressor(COMPRESSOR_HANDLE CompressorHandle) {
  if (CompressorHandle == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete CompressorHandle;
  return Succeed();
}

bool CreateDecompressor(std::uint32_t Algorithm, const COMPRESS_ALLOCATION_ROUTINES* AllocationRoutines,
                        DECOMPRESSOR_HANDLE* DecompressorHandle) {
  if (DecompressorHandle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *DecompressorHandle = nullptr;
  if (std::uint32_t e = CheckCreate(Algorithm, AllocationRoutines)) return Fail(e);
  *DecompressorHandle = new (std::nothrow) DecompressorObject{Algorithm};
  if (*DecompressorHandle == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  return Succeed();
}

bool CloseDecompressor(DECOMPRESSOR_HANDLE DecompressorHandle) {
  if (DecompressorHandle == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete DecompressorHandle;
  return Succeed();
}

bool Compress(COMPRESSOR_HANDLE CompressorHandle, const void* UncompressedData, std::size_t UncompressedDataSize,
              void* CompressedBuffer, std::size_t CompressedBufferSize, std::size_t* CompressedDataSize) {
  if (CompressorHandle == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (CompressedDataSize == nullptr || (UncompressedData == nullptr && UncompressedDataSize != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  *CompressedDataSize = 0;
  // Deflate into a buffer of the worst-case size, then hand out or report the
  // real size (the output is the same for the same input on every call).
  uLong bound = compressBound(static_cast<uLong>(UncompressedDataSize));
  std::uint8_t* tmp = new (std::nothrow) std::uint8_t[kFrameHeaderSize + bound];
  if (tmp == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  uLongf out_len = bound;
  static const std::uint8_t kNothing = 0;
  int rc = compress2(tmp + kFrameHeaderSize, &out_len,
                     UncompressedDataSize ? static_cast<const Bytef*>(UncompressedData) : &kNothing,
                     static_cast<uLong>(UncompressedDataSize), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) {
    delete[] tmp;
    return Fail(rc == Z_MEM_ERROR ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
  }
  PutFrameHeader(tmp, UncompressedDataSize);
  std::size_t total = kFrameHeaderSize + out_len;
  *CompressedDataSize = total;
  if (CompressedBuffer == nullptr || CompressedBufferSize < total) {
    delete[] tmp;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(CompressedBuffer, tmp, total);
  delete[] tmp;
  return Succeed();
}

bool Decompress(DECOMPRESSOR_HANDLE DecompressorHandle, const void* CompressedData, std::size_t CompressedDataSize,
                void* UncompressedBuffer, std::size_t UncompressedBufferSize, std::size_t* UncompressedDataSize) {
  if (DecompressorHandle == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (UncompressedDataSize == nullptr || (CompressedData == nullptr && CompressedDataSize != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  *UncompressedDataSize = 0;
  const auto* in = static_cast<const std::uint8_t*>(CompressedData);
  const std::optional<std::uint64_t> declared = DeclaredSize(in, CompressedDataSize);
  if (!declared) return Fail(ERROR_BAD_COMPRESSION_BUFFER);
  const std::uint64_t original = *declared;
  const std::uint64_t payload = CompressedDataSize - kFrameHeaderSize;
  if (original > 0 && (UncompressedBuffer == nullptr || UncompressedBufferSize < original)) {
    *UncompressedDataSize = static_cast<std::size_t>(original);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (!InflateExact(in + kFrameHeaderSize, static_cast<std::size_t>(payload),
                    static_cast<std::uint8_t*>(UncompressedBuffer), static_cast<std::size_t>(original)))
    return Fail(ERROR_BAD_COMPRESSION_BUFFER);
  *UncompressedDataSize = static_cast<std::size_t>(original);
  return Succeed();
}

std::optional<std::vector<std::uint8_t>> CompressBuffer(const std::uint8_t* data, std::size_t size) {
  COMPRESSOR_HANDLE h = nullptr;
  if (!CreateCompressor(COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, &h)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> result;
  std::size_t needed = 0;
  if (!Compress(h, data, size, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    std::vector<std::uint8_t> out(needed);
    std::size_t written = 0;
    if (Compress(h, data, size, out.data(), out.size(), &written)) {
      out.resize(written);
      result = std::move(out);
    }
  }
  CloseCompressor(h);
  return result;
}

std::optional<std::uint64_t> FrameOriginalSize(const std::uint8_t* data, std::size_t size) {
  return DeclaredSize(data, size);
}

std::optional<std::vector<std::uint8_t>> DecompressBuffer(const std::uint8_t* data, std::size_t size,
                                                          std::size_t limit) {
  const std::optional<std::uint64_t> declared = DeclaredSize(data, size);
  if (!declared) {
    t_last_error = ERROR_BAD_COMPRESSION_BUFFER;
    return std::nullopt;
  }
  if (*declared > limit) {
    t_last_error = ERROR_FILE_TOO_LARGE;
    return std::nullopt;
  }
  const auto original = static_cast<std::size_t>(*declared);
  const std::uint8_t* payload = data + kFrameHeaderSize;
  const std::size_t payload_size = size - kFrameHeaderSize;
  // The whole stream is checked through a small window first, so a frame
  // that lies about its size costs no output-sized allocation; then the one
  // output buffer is allocated and filled.
  if (!InflateExact(payload, payload_size, nullptr, original)) {
    t_last_error = ERROR_BAD_COMPRESSION_BUFFER;
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  try {
    out.resize(original);
  } catch (const std::bad_alloc&) {
    t_last_error = ERROR_NOT_ENOUGH_MEMORY;
    return std::nullopt;
  }
  if (!InflateExact(payload, payload_size, out.data(), original)) {
    t_last_error = ERROR_BAD_COMPRESSION_BUFFER;
    return std::nullopt;
  }
  t_last_error = ERROR_SUCCESS;
  return out;
}

std::optional<std::vector<std::uint8_t>> DecompressBuffer(const std::uint8_t* data, std::size_t size) {
  return DecompressBuffer(data, size, std::numeric_limits<std::size_t>::max());
}

}  // namespace platform::compression
