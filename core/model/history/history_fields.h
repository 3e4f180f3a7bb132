// The field encodings of the stored history records, on an XOBRA_CReaderWriter
// (little-endian, nothing aligned):
//   - text: LPSW (u32 byte count, then the UTF-16LE units, no terminator);
//     every unit is kept, zero units included;
//   - fixed text of size N: u32 N, then exactly N bytes holding an LPSW of
//     at most (N - 4) / 2 units padded with zero bytes;
//   - long texts: a text too long for its fixed field is written there cut,
//     as the layout wants, and whole in a block at the very end of the
//     record: the bytes "LTXT", u32 count, then per text u32 field number
//     and LPSW. A reader that knows only the fixed layout stops before the
//     block and sees the cut texts; this code puts the whole texts back.
//   - GUID text: the braced upper-case text of the GUID as LPSW.
// Reads answer false on a short field or a count beyond the bytes left, and
// never read past the buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/containers/value_container.h"
#include "core/model/model_values.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace xobra_history {

void WriteText(XOBRA_CReaderWriter& stream, const XOBRA_CString& text);
bool ReadText(XOBRA_CReaderWriter& stream, XOBRA_CString& text);

// Texts of fixed fields that did not fit, by field number.
struct LongText {
  std::uint32_t field;
  XOBRA_CString text;
};
using LongTexts = std::vector<LongText>;

// Writes the fixed field; a text that does not fit is cut there and added to
// `longTexts` under `field`.
void WriteFixedText(XOBRA_CReaderWriter& stream, const XOBRA_CString& text, int size, std::uint32_t field,
                    LongTexts& longTexts);
bool ReadFixedText(XOBRA_CReaderWriter& stream, XOBRA_CString& text, int size);
// The block of long texts (nothing when there are none).
void WriteLongTexts(XOBRA_CReaderWriter& stream, const LongTexts& longTexts);
// Reads the block of long texts when the record holds one; a block that does
// not read is ignored (the cut texts stay). Nothing when none follows.
LongTexts ReadLongTexts(XOBRA_CReaderWriter& stream);
// Puts back the whole text of `field` when `longTexts` holds one that
// begins with the cut text.
void RestoreLongText(const LongTexts& longTexts, std::uint32_t field, XOBRA_CString& text);

void WriteGuidText(XOBRA_CReaderWriter& stream, const platform::Guid& guid);
// A text that is not a braced GUID reads as the all-zero GUID.
bool ReadGuidText(XOBRA_CReaderWriter& stream, platform::Guid& guid);

bool ReadInt16(XOBRA_CReaderWriter& stream, std::int16_t& value);
bool ReadInt32(XOBRA_CReaderWriter& stream, std::int32_t& value);
bool ReadUInt32(XOBRA_CReaderWriter& stream, std::uint32_t& value);
bool ReadInt64(XOBRA_CReaderWriter& stream, std::int64_t& value);
bool ReadUInt8(XOBRA_CReaderWriter& stream, std::uint8_t& value);

// Container values.
using xobra_model::BoxText;
// The string under `key` into `text` when the key holds one; false otherwise.
bool ReadContainerText(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key,
                       XOBRA_CString& text);

}  // namespace xobra_history
