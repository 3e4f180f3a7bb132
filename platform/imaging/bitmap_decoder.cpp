/*
 * Decodes all frames of a GIF and serves their sizes, metadata and BGRA pixels on request.
 * CreateFromBytes opens the bytes through giflib and runs Parse once, which fills a
 * detail::GifFile with one record per frame; the records own copies of the colour tables and
 * indices, so the giflib handle is closed before the decoder is returned. Decoder, frames and
 * property views share that constant file through shared_ptr, so a frame stays usable after its
 * decoder is gone. Conversion from indices to colours waits until a frame's pixels are asked for.
 */
#include "platform/imaging/bitmap_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/imaging/gif_reading.h"
#include "platform/imaging/image_size_bounds.h"

namespace platform::imaging {
namespace detail {

// What Parse keeps of one frame. The disposal, delay and transparency fields carry file data only
// when has_control is set.
struct GifFrameRecord {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool has_control = false;
  std::uint8_t disposal = 0;
  std::uint16_t delay = 0;
  bool has_transparent = false;
  std::uint8_t transparent = 0;
  std::vector<GifColorType> colors;  // local table, else the global one
  std::vector<std::uint8_t> indices;  // width * height, in file row order
  bool complete = false;             // every pixel was read
};

struct GifFile {
  std::vector<GifFrameRecord> frames;
};

}  // namespace detail

namespace {

using gif_reading::CloseGif;
using gif_reading::kMaxRecords;
using gif_reading::kMaxSubBlocks;
using gif_reading::ReadFromMemory;
using gif_reading::Source;

// Copies the table because giflib owns the map and the record must outlive the handle. A missing
// map gives an empty vector, which fails only the later pixel request. The cap of 256 keeps the
// copy within the 256-entry table that GetPixelDataTransformedAsync fills.
std::vector<GifColorType> Colors(const ColorMapObject* map) {
  if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return {};
  const int n = std::min(map->ColorCount, 256);
  return std::vector<GifColorType>(map->Colors, map->Colors + n);
}

// The pending graphic control block (size 4: flags, delay, index).
struct Control {
  bool present = false;
  std::uint8_t flags = 0;
  std::uint16_t delay = 0;
  std::uint8_t transparent = 0;
};

// Reads one frame after its descriptor record. False when the file cannot
// go on past it (the frame itself may still have been added, incomplete).
bool ReadFrame(GifFileType* gif, const Control& control, std::uint64_t& pixels_used, detail::GifFile& out) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
  const GifImageDesc& d = gif->Image;
  // giflib reports the offsets as int; this range makes the 16-bit casts below lossless.
  if (d.Left < 0 || d.Top < 0 || d.Left > 0xFFFF || d.Top > 0xFFFF) return false;
  if (d.Width <= 0 || d.Height <= 0) return false;
  const auto w = static_cast<std::uint64_t>(d.Width), h = static_cast<std::uint64_t>(d.Height);
  if (!ImageSizeAccepted(w, h)) return false;
  // The pixel limit covers the sum over the file, so many modest frames cannot add up to a huge
  // allocation: at 1000 x 1000 pixels, 67 frames stay below 67,108,864 and the 68th is refused. It
  // also keeps w * h within int for the DGifGetLine call.
  if (out.frames.size() >= kMaxGifFrames || pixels_used + w * h > kMaxGifFramePixels) return false;
  pixels_used += w * h;
  detail::GifFrameRecord f;
  f.left = static_cast<std::uint16_t>(d.Left);
  f.top = static_cast<std::uint16_t>(d.Top);
  f.width = static_cast<std::uint16_t>(d.Width);
  f.height = static_cast<std::uint16_t>(d.Height);
  f.interlaced = d.Interlace;
  if (control.present) {
    f.has_control = true;
    // The disposal method sits in bits 2 to 4 and the transparency flag in bit 0: flags 0x09 give
    // disposal 2 with a transparent index.
    f.disposal = static_cast<std::uint8_t>((control.flags >> 2) & 7);
    f.delay = control.delay;
    f.has_transparent = (control.flags & 1) != 0;
    f.transparent = control.transparent;
  }
  f.colors = Colors(d.ColorMap ? d.ColorMap : gif->SColorMap);
  f.indices.resize(static_cast<std::size_t>(w * h));
  // The whole frame in one call: giflib decodes up to the pixel count of
  // the descriptor.
  const bool ok = DGifGetLine(gif, f.indices.data(), static_cast<int>(w * h)) != GIF_ERROR;
  // After a failed read the record is still added, so size and metadata remain available. The
  // false result then stops Parse, as the reader may no longer stand at a record boundary.
  f.complete = ok;
  out.frames.push_back(std::move(f));
  return ok;
}

// Reports no error: whatever was added to out before it stopped is the result. A file that opens
// but holds no frame therefore gives a decoder with a frame count of 0.
void Parse(GifFileType* gif, detail::GifFile& out) {
  std::uint64_t pixels_used = 0;
  Control control;
  // Counts records since the last frame, not in the whole file, so it bounds a run of extensions
  // while kMaxGifFrames bounds the frames.
  int records = 0;
  for (;;) {
    if (++records > kMaxRecords) return;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return;
    if (type == TERMINATE_RECORD_TYPE) return;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (!ReadFrame(gif, control, pixels_used, out)) return;
      // A control block applies to the next image only; without this reset its delay and
      // transparency would carry over to frames that have none.
      control = Control{};
      records = 0;
      continue;
    }
    if (type != EXTENSION_RECORD_TYPE) return;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return;
    // giflib puts the length byte first, so the data starts at block[1]. The delay is
    // little-endian: bytes 0x2C, 0x01 give 300. The values are copied here because the loop below
    // moves block on.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      control.present = true;
      control.flags = block[1];
      control.delay = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
      control.transparent = block[4];
    }
    // The remaining sub-blocks have to be read until block becomes null, or the next
    // DGifGetRecordType would start inside the extension.
    for (int n = 0; block != nullptr; ++n) {
      if (n >= kMaxSubBlocks || DGifGetExtensionNext(gif, &block) == GIF_ERROR) return;
    }
  }
}

// The reference points into the shared file, so it is valid only while the caller holds its
// shared_ptr.
const detail::GifFrameRecord& FrameOf(const std::shared_ptr<const detail::GifFile>& file, std::uint32_t index) {
  if (!file || index >= file->frames.size()) throw OutOfBoundsException("no such frame");
  return file->frames[index];
}

template <class T>
Ref<BitmapTypedValue> Typed(T v) {
  return make<BitmapTypedValue>(box(v), BoxTraits<T>::kind);
}

// The value of one metadata key of a frame, or null when it has none.
Ref<BitmapTypedValue> FrameProperty(const detail::GifFrameRecord& f, const std::u16string_view key) {
  if (key == u"/imgdesc/Left") return Typed<std::uint16_t>(f.left);
  if (key == u"/imgdesc/Top") return Typed<std::uint16_t>(f.top);
  if (key == u"/imgdesc/Width") return Typed<std::uint16_t>(f.width);
  if (key == u"/imgdesc/Height") return Typed<std::uint16_t>(f.height);
  if (key == u"/imgdesc/InterlaceFlag") return Typed<bool>(f.interlaced);
  // Without a control block these keys are absent rather than zero, which lets a caller tell "no
  // delay given" from a delay of 0.
  if (!f.has_control) return nullptr;
  if (key == u"/grctlext/Disposal") return Typed<std::uint8_t>(f.disposal);
  if (key == u"/grctlext/Delay") return Typed<std::uint16_t>(f.delay);
  if (key == u"/grctlext/TransparencyFlag") return Typed<bool>(f.has_transparent);
  if (key == u"/grctlext/TransparentColorIndex") return Typed<std::uint8_t>(f.transparent);
  return nullptr;
}

}  // namespace

Ref<BitmapTypedValue> BitmapPropertySet::Lookup(const String& key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  throw OutOfBoundsException("no such key");
}

bool BitmapPropertySet::HasKey(const String& key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
}

// Overwriting an existing entry keeps keys unique, so Size counts distinct keys even when a query
// names one twice.
void BitmapPropertySet::Insert(const String& key, Ref<BitmapTypedValue> value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

BitmapPropertiesView::BitmapPropertiesView(std::shared_ptr<const detail::GifFile> file, std::uint32_t index)
    : file_(std::move(file)), index_(index) {}

// The first key the frame lacks throws out of the call itself, so no partly filled set is handed
// back.
Ref<AsyncOperation<Ref<BitmapPropertySet>>> BitmapPropertiesView::GetPropertiesAsync(
    const std::vector<String>& keys) const {
  const auto& f = FrameOf(file_, index_);
  auto set = make<BitmapPropertySet>();
  for (const auto& key : keys) {
    auto value = FrameProperty(f, key.View());
    if (!value) throw COMException(kPropertyNotFound, "the frame has no such property");
    set->Insert(key, std::move(value));
  }
  return AsyncOperation<Ref<BitmapPropertySet>>::FromResult(std::move(set));
}

// properties_ must be built from the member file_, since the parameter has been moved from by
// then. This relies on file_ and index_ being declared before properties_.
BitmapFrame::BitmapFrame(std::shared_ptr<const detail::GifFile> file, std::uint32_t index)
    : file_(std::move(file)), index_(index), properties_(make<BitmapPropertiesView>(file_, index)) {}

std::uint32_t BitmapFrame::PixelWidth() const { return FrameOf(file_, index_).width; }
std::uint32_t BitmapFrame::PixelHeight() const { return FrameOf(file_, index_).height; }

// The unnamed parameters have no effect on the result. Each call converts the stored indices into
// a new buffer, so detaching one provider's pixels leaves other requests untouched.
Ref<AsyncOperation<Ref<PixelDataProvider>>> BitmapFrame::GetPixelDataTransformedAsync(
    imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode /*alpha*/, const Ref<BitmapTransform>& /*transform*/,
    ExifOrientationMode /*exif*/, ColorManagementMode /*color*/) const {
  if (format != imaging::BitmapPixelFormat::Bgra8) throw InvalidArgumentException("only Bgra8 pixels are produced");
  const auto& f = FrameOf(file_, index_);
  if (!f.complete) throw COMException(kBadImageData, "the frame's pixel data is cut off or damaged");
  if (f.colors.empty()) throw COMException(kBadImageData, "the frame has no colour table");
  const std::size_t w = f.width, h = f.height;
  std::vector<std::uint8_t> out(w * h * 4, 0);
  // The colour table as B, G, R, A words; the transparent index and every
  // index past the table stay (0, 0, 0, 0).
  std::uint8_t table[256][4] = {};
  for (std::size_t i = 0; i < f.colors.size(); ++i) {
    table[i][0] = f.colors[i].Blue;
    table[i][1] = f.colors[i].Green;
    table[i][2] = f.colors[i].Red;
    table[i][3] = 255;
  }
  // Has to follow the fill, which would otherwise make the entry opaque again. The index is 8 bits
  // wide, so it stays inside the table even when it lies past the frame's colours.
  if (f.has_transparent) std::memset(table[f.transparent], 0, 4);
  // rows[r] is the output row for the r-th stored row. An interlaced frame 8 rows high stores rows
  // 0, 4, 2, 6, 1, 3, 5, 7, so stored row 1 goes to output row 4.
  const auto rows = gif_reading::RowOrder(f.height, f.interlaced);
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* src = f.indices.data() + r * w;
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(rows[r]) * w * 4;
    for (std::size_t x = 0; x < w; ++x) std::memcpy(dst + x * 4, table[src[x]], 4);
  }
  return AsyncOperation<Ref<PixelDataProvider>>::FromResult(make<PixelDataProvider>(std::move(out)));
}

BitmapDecoder::BitmapDecoder(std::shared_ptr<const detail::GifFile> file) : file_(std::move(file)) {}
BitmapDecoder::~BitmapDecoder() = default;

Guid BitmapDecoder::GifDecoderId() {
  // {381DDA3C-9CE9-4834-A23E-1F98F8FC52BE}
  Guid g;
  g.Data1 = 0x381DDA3Cu;
  g.Data2 = 0x9CE9;
  g.Data3 = 0x4834;
  const std::uint8_t tail[8] = {0xA2, 0x3E, 0x1F, 0x98, 0xF8, 0xFC, 0x52, 0xBE};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

// giflib keeps a pointer to source, which is declared before gif and so outlives it. The caller's
// bytes are needed only during this call.
Ref<BitmapDecoder> BitmapDecoder::CreateFromBytes(const Guid& decoderId, const std::uint8_t* data, std::size_t size) {
  if (decoderId != GifDecoderId()) throw InvalidArgumentException("unknown decoder");
  if (data == nullptr || size == 0) throw InvalidArgumentException("no picture data");
  if (size > kMaxGifFileSize) throw InvalidArgumentException("picture file too large");
  Source source{data, size, 0};
  int error = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif) throw InvalidArgumentException("not a GIF picture");
  auto file = std::make_shared<detail::GifFile>();
  try {
    Parse(gif.get(), *file);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException("picture too large");
  }
  return make<BitmapDecoder>(std::move(file));
}

Ref<AsyncOperation<Ref<BitmapDecoder>>> BitmapDecoder::CreateAsync(const Guid& decoderId,
                                                                   const Ref<storage::IRandomAccessStream>& stream) {
  if (!stream) throw InvalidArgumentException("no stream");
  // Checked before ReadAll, so an oversized stream is not loaded into memory first.
  if (stream->Size() > kMaxGifFileSize) throw InvalidArgumentException("picture file too large");
  const auto bytes = stream->ReadAll();
  return AsyncOperation<Ref<BitmapDecoder>>::FromResult(CreateFromBytes(decoderId, bytes.data(), bytes.size()));
}

std::uint32_t BitmapDecoder::FrameCount() const { return static_cast<std::uint32_t>(file_->frames.size()); }

// Checks the index up front because the BitmapFrame constructor does not; a bad index would
// otherwise surface only when the frame is used.
Ref<AsyncOperation<Ref<BitmapFrame>>> BitmapDecoder::GetFrameAsync(std::uint32_t index) const {
  (void)FrameOf(file_, index);
  return AsyncOperation<Ref<BitmapFrame>>::FromResult(make<BitmapFrame>(file_, index));
}

}  // namespace platform::imaging
