#include "core/dwex/rich_text.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "core/dwex/message_flags.h"
#include "core/runtime/crypto/base64.h"
#include "platform/text/code_page.h"

namespace {

using platform::text::CP_1251;

// The output buffer starts at four times the packed size (at least 1 KB, at
// most 64 KB) and grows by doubling up to the limit.
constexpr std::size_t kFirstOutputStep = 64 * 1024;
constexpr std::size_t kSmallestOutputStep = 1024;

// One inflater per thread, reset for each block: making a new one for each
// message allocated its state and window every time.
struct ThreadInflaterSlot {
  z_stream stream{};
  bool ready = false;
  ~ThreadInflaterSlot() {
    if (ready) inflateEnd(&stream);
  }
};

// The thread's inflater, ready for a new stream; nullptr when zlib cannot
// make one.
z_stream* ThreadInflater() {
  thread_local ThreadInflaterSlot slot;
  if (!slot.ready) {
    slot.stream = z_stream{};
    if (inflateInit(&slot.stream) != Z_OK) return nullptr;
    slot.ready = true;
  } else if (inflateReset(&slot.stream) != Z_OK) {
    inflateEnd(&slot.stream);
    slot.ready = false;
    return nullptr;
  }
  return &slot.stream;
}

bool ReadBlock(const std::vector<std::uint8_t>& block, std::uint32_t flags, DwexRichText& out) {
  DwexInputStream in(block.data(), block.size());
  std::uint32_t rawCount = 0;
  if (!in.ReadU32(rawCount)) return false;
  const auto count = static_cast<std::int32_t>(rawCount);
  if (count < 2) return false;
  DwexRichText result;
  if (!in.ReadLpsA(result.rtf, CP_1251) || result.rtf.IsEmpty()) return false;
  const std::uint8_t* colour = nullptr;
  std::uint32_t colourLength = 0;
  if (!in.ReadLpsSpan(colour, colourLength) || colourLength != 4) return false;
  result.colour = static_cast<std::uint32_t>(colour[0]) | static_cast<std::uint32_t>(colour[1]) << 8 |
                  static_cast<std::uint32_t>(colour[2]) << 16 | static_cast<std::uint32_t>(colour[3]) << 24;
  if (count >= 4) {
    XOBRA_CString alternative8;
    if (!in.ReadLpsA(alternative8, CP_1251) || !in.ReadLpsW(result.alternative)) return false;
  } else if (count == 3) {
    if (!in.ReadLpsA(result.alternative, CP_1251)) return false;
  } else if (flags & DwexMessageFlag::kNeedsAlternative) {
    return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace

bool DwexPackRichText(const DwexRichText& richText, std::string& base64) {
  base64.clear();
  XOBRA_CBufferOutputStream block;
  const bool withAlternative = !richText.alternative.IsEmpty();
  DwexWriteU32(block, withAlternative ? 4 : 2);
  DwexWriteLpsA(block, richText.rtf, CP_ACP);
  DwexWriteU32(block, 4);
  DwexWriteU32(block, richText.colour);
  if (withAlternative) {
    DwexWriteLpsA(block, richText.alternative, CP_ACP);
    DwexWriteLpsW(block, richText.alternative);
  }
  const auto size = static_cast<uLong>(block.GetSize());
  std::vector<Bytef> compressed(std::max<std::size_t>(compressBound(size), 2 * static_cast<std::size_t>(size)));
  uLongf compressedSize = static_cast<uLongf>(compressed.size());
  if (compress2(compressed.data(), &compressedSize, block.GetData(), size, 9) != Z_OK) return false;
  base64 = XOBRA_Base64EncodeToString(compressed.data(), compressedSize);
  return true;
}

std::size_t DwexRichTextOutputLimit(std::size_t compressedLength) {
  if (compressedLength > kDwexRichTextMaxOutput / 10) return kDwexRichTextMaxOutput;
  std::size_t size = compressedLength * 10;
  for (int attempt = 1; attempt < kDwexRichTextMaxAttempts && size != 0 && size * 2 <= kDwexRichTextMaxOutput;
       ++attempt) {
    size *= 2;
  }
  return size;
}

DwexInflateStatus DwexInflateBounded(const std::uint8_t* data, std::size_t size, std::size_t limit,
                                     std::vector<std::uint8_t>& out) {
  out.clear();
  if (out.capacity() > limit) std::vector<std::uint8_t>().swap(out);
  if (data == nullptr || size == 0 || size > std::numeric_limits<uInt>::max()) return DwexInflateStatus::kDamaged;
  z_stream* inflater = ThreadInflater();
  if (inflater == nullptr) return DwexInflateStatus::kDamaged;
  z_stream& stream = *inflater;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);

  DwexInflateStatus status = DwexInflateStatus::kDamaged;
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= limit) {
        // The buffer is full at the limit: the stream may still end here
        // with no more output; anything more is too large.
        Bytef probe = 0;
        int r = Z_OK;
        do {
          stream.next_out = &probe;
          stream.avail_out = 1;
          r = inflate(&stream, Z_NO_FLUSH);
        } while (r == Z_OK && stream.avail_out == 1);
        if (r == Z_STREAM_END && stream.avail_out == 1) {
          status = DwexInflateStatus::kOk;
        } else if (stream.avail_out == 0) {
          status = DwexInflateStatus::kTooLarge;
        }
        break;
      }
      // The first step from the packed size (rich text packs a few times
      // smaller), so a short message does not clear a large buffer.
      const std::size_t first = std::min(kFirstOutputStep, std::max(kSmallestOutputStep, size * 4));
      const std::size_t next = std::min(limit, std::max(first, out.size() * 2));
      out.reserve(next);  // exactly `next`: the vector never holds more than the limit
      out.resize(next);
    }
    const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(room);
    const int r = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (r == Z_STREAM_END) {
      status = DwexInflateStatus::kOk;
      break;
    }
    if (r == Z_OK) continue;
    // Z_BUF_ERROR with room left means the input ran out before the end.
    if (r == Z_BUF_ERROR && stream.avail_out == 0) continue;
    break;
  }
  out.resize(std::min(produced, out.size()));
  if (status != DwexInflateStatus::kOk && status != DwexInflateStatus::kTooLarge) out.clear();
  return status;
}

bool DwexReadRichText(DwexInputStream& in, std::uint32_t flags, DwexRichText& out) {
  const std::uint8_t* text = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(text, length) || length == 0) return false;
  const std::vector<unsigned char> compressed =
      XOBRA_Base64DecodeToBytes(reinterpret_cast<const char*>(text), length);
  if (compressed.empty()) return false;
  std::vector<std::uint8_t> block;
  if (DwexInflateBounded(compressed.data(), compressed.size(), DwexRichTextOutputLimit(compressed.size()), block) !=
      DwexInflateStatus::kOk) {
    return false;
  }
  return ReadBlock(block, flags, out);
}
