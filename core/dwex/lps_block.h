// Packed string blocks: a variable number of length-prefixed items wrapped
// into one outer length-prefixed string, optionally as Base64 text. Used by
// the login geo block, the group-chat member lists, the contact list's
// extension list, the authorization block, and the file-transfer and call
// blocks.
//
// Wire form: u32 outer length, then the content: the item count (signed
// 32-bit little-endian) and the items, each normally an LPS (u32 length, then
// the bytes). With write flag 4 the whole content is replaced by its standard
// Base64 text ("=" padded) before the outer length is written. An outer
// length of 0 is an empty block.
//
// Flags: 1 = the content is Base64 text to decode (reading); 2 = tolerant
// reading: fewer items than requested, or an empty block, is accepted;
// 4 = Base64-encode the content (writing).
//
// Counts chosen by the peer are checked before anything is made for them: a
// declared count below 0, or above the number of 4-byte length fields the
// content could hold, refuses the block. A read that fails part way leaves
// the items copied so far in the output streams; the caller treats the whole
// body as unreadable. Nothing here throws; no locks (one thread per stream).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/dwex/dwex_stream.h"
#include "core/runtime/containers/reader_writer.h"

inline constexpr int XOBRA_LPSBLOCK_DECODE_BASE64 = 1;
inline constexpr int XOBRA_LPSBLOCK_TOLERANT = 2;
inline constexpr int XOBRA_LPSBLOCK_ENCODE_BASE64 = 4;
// The largest count XOBRA_WriteLpsBlock writes and XOBRA_ReadLpsBlock asks for.
inline constexpr int XOBRA_LPSBLOCK_MAX_COUNT = 1000;

using XOBRA_LpsBlockItems = std::vector<std::shared_ptr<XOBRA_CReaderWriter>>;

// Writes one block holding `count` items, each the unread bytes of its
// stream copied as they stand (in practice one LPS each). Refuses (false,
// nothing written) when count is below 0 or above 1000, or when fewer than
// count streams are given or one of them is missing (the first one always
// counts as needed).
bool XOBRA_WriteLpsBlock(XOBRA_COutputStream& out, int flags, int count,
                         std::span<XOBRA_CReaderWriter* const> items);
// The same for every stream of the vector (count = its size; no upper limit).
bool XOBRA_WriteLpsBlockList(XOBRA_COutputStream& out, int flags, const XOBRA_LpsBlockItems& items);

// Reads one block and appends up to *count items, each as a complete LPS
// (length included), to the given streams in order; on success *count holds
// the number of items the block declares (which can exceed the number
// copied). Refuses (false, nothing read) when count is null, below 0 or above
// 1000, or the streams are fewer than *count or the first one is missing.
bool XOBRA_ReadLpsBlock(XOBRA_CBufferInputStream& in, int flags, int* count,
                        std::span<XOBRA_CReaderWriter* const> items);
// Reads one block into `items`, one new stream per declared item (an empty
// outer LPS gives none). Only flag 1 is looked at.
bool XOBRA_ReadLpsBlockList(XOBRA_CBufferInputStream& in, int flags, XOBRA_LpsBlockItems& items);

// Convenience for the packet writers: a new stream holding one LPS of
// UTF-16LE text / of the bytes of 8-bit text.
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLpsItemW(const XOBRA_CString& text);
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLpsItemA(const XOBRA_CString& text, std::uint32_t codePage);
