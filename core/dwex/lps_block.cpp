/*
 * Packs length-prefixed items into one counted block, and unpacks such a block into item buffers.
 * A writer first gathers the u32 count and the items' bytes in a vector, because the outer length
 * precedes them, then emits it as one LPS, optionally in Base64. A reader takes the whole LPS off
 * the stream, undoes the Base64 if asked, and reads the count and items from that copy. An error
 * inside the content therefore leaves the stream just after the block.
 */
#include "core/dwex/lps_block.h"

#include <cstdlib>
#include <string>

#include "core/runtime/crypto/base64.h"
#include "platform/core/byte_order.h"

namespace {

using platform::bytes::AppendLE32;
using platform::bytes::ByteReader;
using platform::bytes::LoadLE32;

void AppendItem(std::vector<std::uint8_t>& content, XOBRA_CReaderWriter& item) {
  // Takes the unread bytes as they are and adds no length, so an item must already begin with its
  // own length field.
  const int n = item.GetUnreadSize();
  if (n <= 0) return;
  const std::uint8_t* p = item.GetData() + item.GetReadPosition();
  content.insert(content.end(), p, p + n);
}

void WriteBlock(XOBRA_COutputStream& out, int flags, const std::vector<std::uint8_t>& content) {
  if (flags & XOBRA_LPSBLOCK_ENCODE_BASE64) {
    const std::string text = XOBRA_Base64EncodeToString(content.data(), content.size());
    DwexWriteLpsBytes(out, text.data(), text.size());
  } else {
    DwexWriteLpsBytes(out, content.data(), content.size());
  }
}

// Reads the next complete LPS of `in` into `outer` (its bytes only); false
// when the input does not hold one. Nothing is allocated before the length
// has been checked against the bytes that are there.
bool ReadOuter(XOBRA_CBufferInputStream& in, std::vector<std::uint8_t>& outer) {
  const int available = in.GetAvailable();
  if (available < 4) return false;
  const std::uint8_t* p = in.GetData() + in.GetReadPosition();
  const std::uint32_t length = LoadLE32(p);
  // The length is only peeked at, so a refused block leaves the read position where it was: with
  // 10 bytes available, a length of 7 exceeds the 6 after the field. Past this test it also fits
  // the int that Read takes.
  if (length > static_cast<std::uint32_t>(available - 4)) return false;
  std::uint8_t lengthField[4];
  in.Read(lengthField, 4);
  outer.resize(length);
  if (length) in.Read(outer.data(), static_cast<int>(length));
  return true;
}

// The content (decoded with flag 1); false when a decode yields nothing.
bool DecodeContent(int flags, std::vector<std::uint8_t>& content) {
  if (!(flags & XOBRA_LPSBLOCK_DECODE_BASE64)) return true;
  std::vector<unsigned char> decoded =
      XOBRA_Base64DecodeToBytes(reinterpret_cast<const char*>(content.data()), content.size());
  if (decoded.empty()) return false;
  content.assign(decoded.begin(), decoded.end());
  return true;
}

// The declared count; false when missing, negative or more than the rest of
// the content could hold as length fields.
bool ReadDeclaredCount(ByteReader& reader, std::int32_t& count) {
  std::uint32_t raw = 0;
  if (!reader.ReadLE32(raw)) return false;
  count = static_cast<std::int32_t>(raw);
  // Each item needs at least its 4-byte length field, so 20 bytes after the count allow at most 5
  // items. This also keeps the reserve in XOBRA_ReadLpsBlockList in proportion to the data
  // received.
  return count >= 0 && static_cast<std::size_t>(count) <= reader.Remaining() / 4;
}

// One complete LPS of the content appended, length included, to `target`.
bool CopyItem(ByteReader& reader, XOBRA_CReaderWriter& target) {
  if (reader.Remaining() < 4) return false;
  const std::uint32_t length = LoadLE32(reader.Current());
  if (length > reader.Remaining() - 4) return false;
  const std::uint8_t* p = nullptr;
  if (!reader.ReadSpan(static_cast<std::size_t>(length) + 4, p)) return false;
  target.Write(p, static_cast<int>(length) + 4);
  return true;
}

}  // namespace

bool XOBRA_WriteLpsBlock(XOBRA_COutputStream& out, int flags, int count,
                         std::span<XOBRA_CReaderWriter* const> items) {
  // The arguments are checked before anything is written, so on false nothing has gone to out.
  // items[0] must be set even when count is 0.
  if (count < 0 || count > XOBRA_LPSBLOCK_MAX_COUNT) return false;
  if (items.empty() || !items[0]) return false;
  if (items.size() < static_cast<std::size_t>(count)) return false;
  for (int i = 0; i < count; ++i) {
    if (!items[static_cast<std::size_t>(i)]) return false;
  }
  std::vector<std::uint8_t> content;
  // A single item holding a u32 1 gives 12 bytes of content: count 1, length 4, value 1.
  AppendLE32(content, static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) AppendItem(content, *items[static_cast<std::size_t>(i)]);
  WriteBlock(out, flags, content);
  return true;
}

bool XOBRA_WriteLpsBlockList(XOBRA_COutputStream& out, int flags, const XOBRA_LpsBlockItems& items) {
  for (const auto& item : items) {
    if (!item) return false;
  }
  std::vector<std::uint8_t> content;
  AppendLE32(content, static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) AppendItem(content, *item);
  WriteBlock(out, flags, content);
  return true;
}

// On entry *count is the number of items wanted, on success the number the block declares. Wanting
// 1 from a block of 3 fills items[0] and sets *count to 3, so the smaller number tells how many
// were filled. On false *count is unchanged, but earlier items may already hold data.
bool XOBRA_ReadLpsBlock(XOBRA_CBufferInputStream& in, int flags, int* count,
                        std::span<XOBRA_CReaderWriter* const> items) {
  if (!count || *count < 0 || *count > XOBRA_LPSBLOCK_MAX_COUNT) return false;
  if (items.empty() || !items[0]) return false;
  if (items.size() < static_cast<std::size_t>(*count)) return false;
  for (int i = 0; i < *count; ++i) {
    if (!items[static_cast<std::size_t>(i)]) return false;
  }

  std::vector<std::uint8_t> content;
  if (!ReadOuter(in, content)) return false;
  // An empty LPS lacks even a count, so it has to be accepted here, before the steps below refuse
  // it.
  if (content.empty() && (*count == 0 || (flags & XOBRA_LPSBLOCK_TOLERANT))) {
    *count = 0;
    return true;
  }
  if (!DecodeContent(flags, content)) return false;
  ByteReader reader(content);
  std::int32_t declared = 0;
  if (!ReadDeclaredCount(reader, declared)) return false;
  int wanted = *count;
  if (declared < wanted) {
    if (!(flags & XOBRA_LPSBLOCK_TOLERANT)) return false;
    wanted = declared;
  }
  for (int i = 0; i < wanted; ++i) {
    if (!CopyItem(reader, *items[static_cast<std::size_t>(i)])) return false;
  }
  *count = declared;
  return true;
}

bool XOBRA_ReadLpsBlockList(XOBRA_CBufferInputStream& in, int flags, XOBRA_LpsBlockItems& items) {
  items.clear();
  std::vector<std::uint8_t> content;
  if (!ReadOuter(in, content)) return false;
  if (content.empty()) return true;
  if (!DecodeContent(flags, content)) return false;
  ByteReader reader(content);
  std::int32_t declared = 0;
  if (!ReadDeclaredCount(reader, declared)) return false;
  items.reserve(static_cast<std::size_t>(declared));
  for (std::int32_t i = 0; i < declared; ++i) {
    auto item = std::make_shared<XOBRA_CReaderWriter>();
    // A broken item ends the read with the earlier ones still in the list, so the result decides
    // whether the list is complete.
    if (!CopyItem(reader, *item)) return false;
    items.push_back(std::move(item));
  }
  return true;
}

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLpsItemW(const XOBRA_CString& text) {
  auto item = std::make_shared<XOBRA_CReaderWriter>();
  DwexWriteLpsW(*item, text);
  return item;
}

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLpsItemA(const XOBRA_CString& text, std::uint32_t codePage) {
  auto item = std::make_shared<XOBRA_CReaderWriter>();
  DwexWriteLpsA(*item, text, codePage);
  return item;
}
