// Compression of the roaming settings' texts and of the record files: the
// platform compressor (XPRESS Huffman, buffer mode) over whole buffers. The
// stored bytes are exactly the compressor's output: no header, length or
// checksum of our own; reading relies on the decompressor telling the
// uncompressed size. No function keeps state; none throws.
//
// Every reader bounds what it decompresses: a stored value whose frame
// declares more than the limit of its kind is refused before anything is
// allocated for it, and one under the limit is checked in bounded memory
// before its single output buffer is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

class CTLV_Object;

using XOBRA_ByteArray = std::vector<std::uint8_t>;

// Most a record file may decompress to: far above any real contact list.
constexpr std::size_t kSettingsRecordFileLimit = std::size_t{64} << 20;
// Most a roaming settings text may decompress to.
constexpr std::size_t kRoamingStringLimit = std::size_t{1} << 20;

// Compresses every byte still unread in the reader; nothing when there is
// none or the compressor fails.
std::optional<XOBRA_ByteArray> XOBRA_CompressBuffer(platform::storage::DataReader& reader);
// The decompressed bytes, at most `limit` of them; nothing for an empty array,
// bytes that do not decompress, a frame of nothing (its size query succeeds
// without a buffer) or a frame that declares more than the limit.
std::optional<XOBRA_ByteArray> XOBRA_DecompressBytes(const XOBRA_ByteArray& compressed, std::size_t limit);
// Appends the decompressed bytes to the writer; false as XOBRA_DecompressBytes.
[[nodiscard]] bool XOBRA_DecompressBuffer(const XOBRA_ByteArray& compressed, platform::storage::DataWriter& writer,
                            std::size_t limit = kSettingsRecordFileLimit);

// The text as UTF-8, compressed; nothing for the empty text or a failure.
std::optional<XOBRA_ByteArray> XOBRA_CompressString(const XOBRA_CString& text);
// The text back; false (text unchanged) on failure or for an empty result.
[[nodiscard]] bool XOBRA_DecompressString(const XOBRA_ByteArray& compressed, XOBRA_CString& text,
                            std::size_t limit = kRoamingStringLimit);

// The serialised record, compressed; nothing for an empty pointer or a
// failure. The record's content is consumed.
std::optional<XOBRA_ByteArray> XOBRA_CompressTLV(const std::shared_ptr<CTLV_Object>& record);
// Parses one record from the decompressed bytes into `record`, which takes
// the decompressed buffer itself; false for an empty pointer, bytes that do
// not decompress (or exceed the limit) or do not parse.
[[nodiscard]] bool XOBRA_DecompressTLV(const XOBRA_ByteArray& compressed, const std::shared_ptr<CTLV_Object>& record,
                         std::size_t limit = kSettingsRecordFileLimit);

// Test control: while set, creating a compressor fails, so every
// compression answers nothing.
void XOBRA_SetCompressorFailureForTest(bool fail);
