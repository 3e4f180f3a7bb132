// The packed rich-text part of the Velkin message packets: the RTF text of a
// message, its background colour and its plain-text alternative, packed into
// one block, compressed with zlib and carried as base64 text.
//
// Block before compression (little-endian): u32 count (4 when an
// alternative is present, else 2); LPS-8 RTF; an LPS of exactly 4 bytes
// holding the u32 colour; with count 4 the alternative as LPS-8 and as
// LPS-W. A received block may also have count 3: the third item is the
// alternative as LPS-8 in code page 1251.
//
// Reading is bounded: the decompressed block may not exceed the smaller of
// 20,000,000 bytes and the size a ten-step doubling from ten times the
// compressed size reaches; the output grows in steps up to that bound and a
// stream that would go past it is refused, so a small hostile stream costs
// at most that much memory and one pass of time. Nothing here throws; the
// functions keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dwex/dwex_stream.h"
#include "core/runtime/text/xobra_string.h"

// The largest decompressed rich-text block a reader takes.
inline constexpr std::size_t kDwexRichTextMaxOutput = 20000000;
// The number of output sizes a reader tries: ten times the compressed size,
// then doubled each time.
inline constexpr int kDwexRichTextMaxAttempts = 10;

struct DwexRichText {
  XOBRA_CString rtf;
  std::uint32_t colour = 0;
  // The plain-text alternative.
  XOBRA_CString alternative;
};

// The block above, compressed (zlib level 9) and base64-encoded; false
// (and `base64` empty) when compression fails.
bool DwexPackRichText(const DwexRichText& richText, std::string& base64);

// The most output bytes a compressed block of `compressedLength` bytes may
// inflate to.
std::size_t DwexRichTextOutputLimit(std::size_t compressedLength);

enum class DwexInflateStatus {
  kOk,
  // The stream inflates to more than the limit.
  kTooLarge,
  // Not a complete, valid zlib stream.
  kDamaged,
};

// Inflates one zlib stream into `out` (replacing its contents), never
// holding more than `limit` output bytes: both out.size() and
// out.capacity() stay at or below `limit` whatever the input. Bytes after
// the end of the stream are ignored.
DwexInflateStatus DwexInflateBounded(const std::uint8_t* data, std::size_t size, std::size_t limit,
                                     std::vector<std::uint8_t>& out);

// Reads the rich-text field of an incoming message: one LPS of base64 text
// of a packed block. `flags` are the message flags (0x8000 asks for at
// least three items). False when the field is absent, damaged, too large or
// refused; `out` is then unchanged. When the LPS itself is complete, the
// stream is past it whether or not the block could be read.
bool DwexReadRichText(DwexInputStream& in, std::uint32_t flags, DwexRichText& out);
