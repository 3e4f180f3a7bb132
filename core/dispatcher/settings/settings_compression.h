// Compression of the roaming settings' texts and of the record files: the
// platform compressor (XPRESS Huffman, buffer mode) over whole buffers. The
// stored bytes are exactly the compressor's output: no header, length or
// checksum of our own; reading relies on the decompressor telling the
// uncompressed size. No function keeps state; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

class CTLV_Object;

using XOBRA_ByteArray = std::vector<std::uint8_t>;

// Compresses every byte still unread in the reader; nothing when there is
// none or the compressor fails.
std::optional<XOBRA_ByteArray> XOBRA_CompressBuffer(platform::storage::DataReader& reader);
// Appends the decompressed bytes to the writer; false for an empty array or
// bytes that do not decompress (including a decompressor that answers the
// size query without asking for a buffer).
bool XOBRA_DecompressBuffer(const XOBRA_ByteArray& compressed, platform::storage::DataWriter& writer);

// The text as UTF-8, compressed; nothing for the empty text or a failure.
std::optional<XOBRA_ByteArray> XOBRA_CompressString(const XOBRA_CString& text);
// The text back; false (text unchanged) on failure or for an empty result.
bool XOBRA_DecompressString(const XOBRA_ByteArray& compressed, XOBRA_CString& text);

// The serialised record, compressed; nothing for an empty pointer or a
// failure. The record's content is consumed.
std::optional<XOBRA_ByteArray> XOBRA_CompressTLV(const std::shared_ptr<CTLV_Object>& record);
// Parses one record from the decompressed bytes into `record`; false for an
// empty pointer, bytes that do not decompress or do not parse.
bool XOBRA_DecompressTLV(const XOBRA_ByteArray& compressed, const std::shared_ptr<CTLV_Object>& record);

// Test control: while set, creating a compressor fails, so every
// compression answers nothing.
void XOBRA_SetCompressorFailureForTest(bool fail);
