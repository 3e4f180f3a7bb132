#include "core/dispatcher/settings/settings_compression.h"

#include <atomic>
#include <exception>
#include <new>
#include <utility>

#include "core/runtime/containers/tlv_object.h"
#include "platform/compression/compression.h"

namespace cz = platform::compression;

namespace {

std::atomic<bool> g_failCompressor{false};

// Closes a compressor or decompressor when it goes out of scope.
struct CompressorGuard {
  cz::COMPRESSOR_HANDLE handle = nullptr;
  ~CompressorGuard() {
    if (handle != nullptr) cz::CloseCompressor(handle);
  }
};
struct DecompressorGuard {
  cz::DECOMPRESSOR_HANDLE handle = nullptr;
  ~DecompressorGuard() {
    if (handle != nullptr) cz::CloseDecompressor(handle);
  }
};

}  // namespace

void XOBRA_SetCompressorFailureForTest(bool fail) { g_failCompressor.store(fail); }

std::optional<XOBRA_ByteArray> XOBRA_CompressBuffer(platform::storage::DataReader& reader) {
  try {
    const std::uint32_t count = reader.UnconsumedBufferLength();
    if (count == 0) return std::nullopt;
    XOBRA_ByteArray input = reader.ReadBuffer(count);

    CompressorGuard compressor;
    if (g_failCompressor.load()) return std::nullopt;
    if (!cz::CreateCompressor(cz::COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, &compressor.handle)) return std::nullopt;

    // The first call only asks for the size and must fail for want of a
    // buffer.
    std::size_t needed = 0;
    if (cz::Compress(compressor.handle, input.data(), input.size(), nullptr, 0, &needed)) return std::nullopt;
    if (cz::GetLastError() != cz::ERROR_INSUFFICIENT_BUFFER) return std::nullopt;

    XOBRA_ByteArray output(needed);
    std::size_t written = 0;
    if (!cz::Compress(compressor.handle, input.data(), input.size(), output.data(), output.size(), &written))
      return std::nullopt;
    output.resize(written);
    return output;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<XOBRA_ByteArray> XOBRA_DecompressBytes(const XOBRA_ByteArray& compressed, std::size_t limit) {
  try {
    if (compressed.empty()) return std::nullopt;
    // The decompressor is created as every caller of the compressor does, so
    // a platform without one fails here as it would anywhere.
    DecompressorGuard decompressor;
    if (!cz::CreateDecompressor(cz::COMPRESS_ALGORITHM_XPRESS_HUFF, nullptr, &decompressor.handle))
      return std::nullopt;
    // Refused from the frame's header when it declares more than the limit;
    // otherwise checked in bounded memory before the one output buffer.
    std::optional<XOBRA_ByteArray> output = cz::DecompressBuffer(compressed.data(), compressed.size(), limit);
    // A frame of nothing answers the size query without asking for a buffer:
    // that is a failure here, as for every caller of the size query.
    if (!output || output->empty()) return std::nullopt;
    return output;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool XOBRA_DecompressBuffer(const XOBRA_ByteArray& compressed, platform::storage::DataWriter& writer,
                            std::size_t limit) {
  try {
    std::optional<XOBRA_ByteArray> output = XOBRA_DecompressBytes(compressed, limit);
    if (!output) return false;
    writer.WriteBytes(*output);
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<XOBRA_ByteArray> XOBRA_CompressString(const XOBRA_CString& text) {
  try {
    if (text.IsEmpty()) return std::nullopt;
    platform::storage::DataWriter writer;  // UTF-8 by default
    writer.WriteString(text.View());
    platform::storage::DataReader reader(writer.DetachBuffer());
    return XOBRA_CompressBuffer(reader);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool XOBRA_DecompressString(const XOBRA_ByteArray& compressed, XOBRA_CString& text, std::size_t limit) {
  try {
    std::optional<XOBRA_ByteArray> bytes = XOBRA_DecompressBytes(compressed, limit);
    if (!bytes) return false;
    platform::storage::DataReader reader(std::move(*bytes));
    platform::String decoded = reader.ReadString(reader.UnconsumedBufferLength());
    if (decoded.IsEmpty()) return false;
    text = XOBRA_CString(decoded.View());
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<XOBRA_ByteArray> XOBRA_CompressTLV(const std::shared_ptr<CTLV_Object>& record) {
  try {
    if (!record) return std::nullopt;
    platform::storage::DataWriter writer;
    record->WriteTo(writer);
    platform::storage::DataReader reader(writer.DetachBuffer());
    return XOBRA_CompressBuffer(reader);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool XOBRA_DecompressTLV(const XOBRA_ByteArray& compressed, const std::shared_ptr<CTLV_Object>& record,
                         std::size_t limit) {
  try {
    if (!record) return false;
    std::optional<XOBRA_ByteArray> bytes = XOBRA_DecompressBytes(compressed, limit);
    if (!bytes) return false;
    // The record takes the decompressed bytes as they are: no further copy.
    return record->ReadFromBytes(std::move(*bytes));
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}
