/*
 * Encodes and decodes the field types that history records are put together from, and takes texts
 * out of value containers. A reader that answers bool checks the count or the bytes left before it
 * takes anything and sets its output only on success, so callers can chain reads with || and stop
 * at the first failure. Over-long texts travel in a LongTexts list: WriteFixedText fills it,
 * WriteLongTexts stores it after the last field, and ReadLongTexts with RestoreLongText undoes the
 * cut on the way back.
 */
#include "core/model/history/history_fields.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/containers/lps.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/byte_order.h"
#include "platform/core/box.h"

namespace xobra_history {

namespace {

XOBRA_CString UnitsOf(const std::uint8_t* p, std::uint32_t byteCount) {
  return XOBRA_CString(std::u16string_view(XOBRA_LPSWUnits(p, byteCount)));
}

}  // namespace

void WriteText(XOBRA_CReaderWriter& stream, const XOBRA_CString& text) {
  const std::vector<std::uint8_t> bytes = XOBRA_LPSWBytes(text.View());
  stream.Write(bytes.data(), static_cast<int>(bytes.size()));
}

bool ReadText(XOBRA_CReaderWriter& stream, XOBRA_CString& text) {
  std::int32_t count = 0;
  if (!ReadInt32(stream, count)) return false;
  // Checked before the bytes are taken: a negative count would turn huge in the unsigned cast
  // below.
  if (count < 0 || count > stream.GetAvailable()) return false;
  const std::uint8_t* bytes = stream.TakeBytes(count);
  // Null is accepted for a count of 0, since an empty text has no bytes to point at.
  if (count > 0 && bytes == nullptr) return false;
  // An odd last byte holds no whole unit and is dropped.
  text = UnitsOf(bytes, static_cast<std::uint32_t>(count));
  return true;
}

void WriteFixedText(XOBRA_CReaderWriter& stream, const XOBRA_CString& text, int size, std::uint32_t field,
                    LongTexts& longTexts) {
  // Four bytes of the block hold the inner byte count and each unit takes two: size 20 leaves (20
  // - 4) / 2 = 8 units, so a text of 9 is also queued whole.
  if (size >= 4 && static_cast<std::int64_t>(text.GetLength()) > (static_cast<std::int64_t>(size) - 4) / 2) {
    longTexts.push_back({field, text});
  }
  stream.WriteFixedLPSW(text, size);
}

bool ReadFixedText(XOBRA_CReaderWriter& stream, XOBRA_CString& text, int size) {
  std::int32_t block = 0;
  if (!ReadInt32(stream, block)) return false;
  if (block != size || block < 4 || block > stream.GetAvailable()) return false;
  // The whole block is taken, padding included, so the next field starts at the right place
  // however short the text is.
  const std::uint8_t* bytes = stream.TakeBytes(block);
  if (bytes == nullptr) return false;
  const std::uint32_t count = platform::bytes::LoadLE32(bytes);
  // The block is at least 4 here, so the subtraction cannot wrap.
  if (count > static_cast<std::uint32_t>(block) - 4) return false;
  text = UnitsOf(bytes + 4, count);
  return true;
}

namespace {
constexpr std::uint8_t kLongTextsTag[4] = {'L', 'T', 'X', 'T'};
}  // namespace

void WriteLongTexts(XOBRA_CReaderWriter& stream, const LongTexts& longTexts) {
  if (longTexts.empty()) return;
  stream.Write(kLongTextsTag, 4);
  stream.WriteUInt32(static_cast<std::uint32_t>(longTexts.size()));
  for (const auto& entry : longTexts) {
    stream.WriteUInt32(entry.field);
    WriteText(stream, entry.text);
  }
}

LongTexts ReadLongTexts(XOBRA_CReaderWriter& stream) {
  LongTexts out;
  if (stream.GetAvailable() < 8) return out;
  std::uint8_t tag[4];
  stream.Read(tag, 4);
  if (std::memcmp(tag, kLongTextsTag, 4) != 0) return out;
  std::uint32_t count = 0;
  if (!ReadUInt32(stream, count)) return out;
  // Each entry takes at least 8 bytes.
  if (count > static_cast<std::uint32_t>(stream.GetAvailable()) / 8) return out;
  for (std::uint32_t i = 0; i < count; ++i) {
    LongText entry;
    // One unreadable entry discards those before it, so a damaged block restores no text at all.
    if (!ReadUInt32(stream, entry.field) || !ReadText(stream, entry.text)) return LongTexts();
    out.push_back(entry);
  }
  return out;
}

void RestoreLongText(const LongTexts& longTexts, std::uint32_t field, XOBRA_CString& text) {
  for (const auto& entry : longTexts) {
    if (entry.field != field) continue;
    const std::u16string_view whole = entry.text.View();
    // Only a longer text that begins with the present value replaces it: "abcdef" replaces "abc"
    // but not "abd". The first entry of the field decides; later ones are not looked at.
    if (whole.size() > text.View().size() && whole.substr(0, text.View().size()) == text.View()) text = entry.text;
    return;
  }
}

void WriteGuidText(XOBRA_CReaderWriter& stream, const platform::Guid& guid) {
  WriteText(stream, XOBRA_CString(guid.ToString().View()));
}

bool ReadGuidText(XOBRA_CReaderWriter& stream, platform::Guid& guid) {
  XOBRA_CString text;
  if (!ReadText(stream, text)) return false;
  guid = XOBRA_GuidFromString(text.ToPlatformString());
  return true;
}

bool ReadInt16(XOBRA_CReaderWriter& stream, std::int16_t& value) {
  if (stream.GetAvailable() < 2) return false;
  // The qualified name calls the base class reader directly, without virtual dispatch.
  value = stream.XOBRA_CBufferInputStream::ReadInt16();
  return true;
}

bool ReadInt32(XOBRA_CReaderWriter& stream, std::int32_t& value) {
  if (stream.GetAvailable() < 4) return false;
  value = stream.XOBRA_CBufferInputStream::ReadInt32();
  return true;
}

bool ReadUInt32(XOBRA_CReaderWriter& stream, std::uint32_t& value) {
  if (stream.GetAvailable() < 4) return false;
  value = stream.ReadUInt32();
  return true;
}

bool ReadInt64(XOBRA_CReaderWriter& stream, std::int64_t& value) {
  if (stream.GetAvailable() < 8) return false;
  value = stream.XOBRA_CBufferInputStream::ReadInt64();
  return true;
}

bool ReadUInt8(XOBRA_CReaderWriter& stream, std::uint8_t& value) {
  if (stream.GetAvailable() < 1) return false;
  value = stream.XOBRA_CBufferInputStream::ReadByte();
  return true;
}

bool ReadContainerText(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key,
                       XOBRA_CString& text) {
  if (!container) return false;
  const platform::Ref<platform::Object> value = container->GetValue(key);
  // The kind is tested before unboxing because the key may hold another type; text then keeps its
  // old value.
  if (!platform::is_box_of<platform::String>(value)) return false;
  text = XOBRA_CString(platform::unbox<platform::String>(value).View());
  return true;
}

}  // namespace xobra_history
