// A decoder of every frame of a picture, in the shape the GUI's animated
// pictures expect: BitmapDecoder (made over a stream for a named decoder,
// today the GIF decoder through giflib), its frames with their own pixel
// size, their metadata by key, and their pixels as 32-bit B, G, R, A rows.
//
// Metadata keys of a GIF frame: "/imgdesc/Left", "/imgdesc/Top",
// "/imgdesc/Width", "/imgdesc/Height" (UInt16), "/imgdesc/InterlaceFlag"
// (Boolean); with a graphic control extension before the frame also
// "/grctlext/Disposal" (UInt8), "/grctlext/Delay" (UInt16, hundredths of a
// second), "/grctlext/TransparencyFlag" (Boolean) and
// "/grctlext/TransparentColorIndex" (UInt8). Asking for a key the frame does
// not have throws (kPropertyNotFound).
//
// Pixels: Bgra8 only, rows top to bottom, interlaced rows put back in order;
// the transparent index and indices past the colour table are (0, 0, 0, 0),
// every other pixel has alpha 255 (so straight and premultiplied agree).
//
// Contract: the bytes are untrusted. The file is read whole (at most
// kMaxGifFileSize bytes) and parsed once when the decoder is made; every
// frame's size is checked (ImageSizeAccepted), the frame count against
// kMaxGifFrames and the pixels of all frames together against
// kMaxGifFramePixels before anything is allocated for them. Data that is
// not a GIF fails CreateAsync. Where the file breaks off or is damaged,
// the frames before stay readable: a frame whose description was read but
// whose pixels are cut or damaged is counted, and only its pixel request
// fails; nothing after it is counted. Failures throw platform exceptions
// (InvalidArgumentException, OutOfBoundsException, COMException), never
// crash. The asynchronous calls complete before they return.
// Threading: a decoder and its frames may be used from any one thread at a
// time; nothing here touches the UI.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/random_access_stream.h"
#include "platform/threading/async_operation.h"

namespace platform::imaging {

inline constexpr std::uint64_t kMaxGifFileSize = 16ull * 1024 * 1024;
inline constexpr std::uint32_t kMaxGifFrames = 4096;
inline constexpr std::uint64_t kMaxGifFramePixels = 64ull * 1024 * 1024;
// The failure of a metadata key the frame does not have.
inline constexpr HRESULT kPropertyNotFound = static_cast<HRESULT>(0x88982F40u);
// The failure of pixel data that is cut off or damaged.
inline constexpr HRESULT kBadImageData = static_cast<HRESULT>(0x88982F60u);

enum class BitmapPixelFormat : std::int32_t { Unknown = 0, Rgba8 = 30, Bgra8 = 87 };
enum class BitmapAlphaMode : std::int32_t { Premultiplied = 0, Straight = 1, Ignore = 2 };
enum class ExifOrientationMode : std::int32_t { IgnoreExifOrientation = 0, RespectExifOrientation = 1 };
enum class ColorManagementMode : std::int32_t { DoNotColorManage = 0, ColorManageToSRgb = 1 };

// No scaling, no rotation, no flip, no crop: the only transform decoded.
class BitmapTransform : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapTransform"; }
};

// A metadata value with its kind.
class BitmapTypedValue : public Object {
 public:
  BitmapTypedValue(Ref<Object> value, PropertyType type) : value_(std::move(value)), type_(type) {}
  const Ref<Object>& Value() const { return value_; }
  PropertyType Type() const { return type_; }
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapTypedValue"; }

 private:
  Ref<Object> value_;
  PropertyType type_;
};

// The values a query answered, by key.
class BitmapPropertySet : public Object {
 public:
  // The value of `key`; OutOfBoundsException when the set has none.
  Ref<BitmapTypedValue> Lookup(const String& key) const;
  bool HasKey(const String& key) const;
  std::uint32_t Size() const { return static_cast<std::uint32_t>(entries_.size()); }
  void Insert(const String& key, Ref<BitmapTypedValue> value);
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapPropertySet"; }

 private:
  std::vector<std::pair<String, Ref<BitmapTypedValue>>> entries_;
};

// Decoded pixels; DetachPixelData hands them over once (later: empty).
class PixelDataProvider : public Object {
 public:
  explicit PixelDataProvider(std::vector<std::uint8_t> pixels) : pixels_(std::move(pixels)) {}
  std::vector<std::uint8_t> DetachPixelData() { return std::move(pixels_); }
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.PixelDataProvider"; }

 private:
  std::vector<std::uint8_t> pixels_;
};

namespace detail {
struct GifFile;
}

// The metadata of one frame.
class BitmapPropertiesView : public Object {
 public:
  BitmapPropertiesView(std::shared_ptr<const detail::GifFile> file, std::uint32_t index);
  // The values of `keys`; COMException(kPropertyNotFound) when the frame
  // lacks one of them.
  Ref<AsyncOperation<Ref<BitmapPropertySet>>> GetPropertiesAsync(const std::vector<String>& keys) const;
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapPropertiesView"; }

 private:
  std::shared_ptr<const detail::GifFile> file_;
  std::uint32_t index_;
};

class BitmapFrame : public Object {
 public:
  BitmapFrame(std::shared_ptr<const detail::GifFile> file, std::uint32_t index);
  // The frame's own size (not the picture's).
  std::uint32_t PixelWidth() const;
  std::uint32_t PixelHeight() const;
  imaging::BitmapPixelFormat BitmapPixelFormat() const { return imaging::BitmapPixelFormat::Bgra8; }
  imaging::BitmapAlphaMode BitmapAlphaMode() const { return imaging::BitmapAlphaMode::Premultiplied; }
  const Ref<BitmapPropertiesView>& BitmapProperties() const { return properties_; }
  // The frame's pixels, PixelWidth x PixelHeight x 4 bytes. Only Bgra8 is
  // produced (InvalidArgumentException otherwise); cut or damaged pixel
  // data or a frame without any colour table fails (kBadImageData).
  Ref<AsyncOperation<Ref<PixelDataProvider>>> GetPixelDataTransformedAsync(
      imaging::BitmapPixelFormat format, imaging::BitmapAlphaMode alpha, const Ref<BitmapTransform>& transform,
      ExifOrientationMode exif, ColorManagementMode color) const;
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapFrame"; }

 private:
  std::shared_ptr<const detail::GifFile> file_;
  std::uint32_t index_;
  Ref<BitmapPropertiesView> properties_;
};

class BitmapDecoder : public Object {
 public:
  explicit BitmapDecoder(std::shared_ptr<const detail::GifFile> file);
  ~BitmapDecoder() override;

  static Guid GifDecoderId();
  // A decoder for the stream's bytes (read whole from position 0) with the
  // named decoder. InvalidArgumentException for another decoder id, a null
  // stream, a stream above kMaxGifFileSize, or data the decoder rejects.
  static Ref<AsyncOperation<Ref<BitmapDecoder>>> CreateAsync(const Guid& decoderId,
                                                            const Ref<storage::IRandomAccessStream>& stream);
  // The same over bytes in memory.
  static Ref<BitmapDecoder> CreateFromBytes(const Guid& decoderId, const std::uint8_t* data, std::size_t size);

  std::uint32_t FrameCount() const;
  // Frame `index`; OutOfBoundsException past FrameCount.
  Ref<AsyncOperation<Ref<BitmapFrame>>> GetFrameAsync(std::uint32_t index) const;
  String GetRuntimeClassName() const override { return u"Windows.Graphics.Imaging.BitmapDecoder"; }

 private:
  std::shared_ptr<const detail::GifFile> file_;
};

}  // namespace platform::imaging
