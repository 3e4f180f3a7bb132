// Small preview pictures of files that are about to be sent:
//  - GetThumbnailAsync: a picture's thumbnail (decoded, turned upright by
//    its EXIF orientation, scaled to fit `requested` on its longer side when
//    `resize` is set and it is larger), a video's or any other file's
//    packaged placeholder picture. The thumbnail is a PNG stream.
//  - MakePhotoPreviewAsync: a photo lower than `limit` pixels is its own
//    preview (the stream, rewound); a larger one is scaled to exactly
//    width x height and written as a PNG at 96 dpi. A stream that holds no
//    picture this program reads gives no preview (null).
// Decoding and scaling run on a pool thread; the operation completes on the
// calling thread's dispatcher (at once without one). Bad picture data never
// throws: it gives null (preview) or the placeholder (thumbnail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/png_decoder.h"
#include "platform/imaging/storage_thumbnail.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"

namespace platform::imaging {

// ThumbnailMode is the one of storage_thumbnail.h.

// The packaged placeholders of videos and of other files.
inline constexpr const char16_t* kVideoPlaceholder = u"ms-appx:///Resources/AppBar/send_video_button_appbar.png";
inline constexpr const char16_t* kDocumentPlaceholder = u"ms-appx:///Resources/AppBar/send_file_button_appbar.png";
inline constexpr double kPreviewDpi = 96;

using StreamOperation = AsyncOperation<Ref<storage::IRandomAccessStream>>;

Ref<StreamOperation> GetThumbnailAsync(const Ref<storage::StorageFile>& file, ThumbnailMode mode,
                                       std::uint32_t requested, bool resize);
Ref<StreamOperation> MakePhotoPreviewAsync(const Ref<storage::IRandomAccessStream>& photo, std::uint32_t limit,
                                           std::uint32_t width, std::uint32_t height);

// --- the steps, for callers and tests ---
// Bilinear scaling to exactly width x height (both at least 1).
DecodedImage ScaleImage(const DecodedImage& source, std::uint32_t width, std::uint32_t height);
// The EXIF orientation (1 to 8) a JPEG's APP1 segment names; 1 when there
// is none or the data is not a JPEG or is damaged.
int ReadJpegOrientation(const std::uint8_t* data, std::size_t size);
// The picture turned as `orientation` asks (1 leaves it as it is).
DecodedImage ApplyOrientation(const DecodedImage& source, int orientation);
// A PNG of `image` whose pHYs chunk names `dpi` on both axes.
std::optional<std::vector<std::uint8_t>> EncodePngAtDpi(const DecodedImage& image, double dpi);

}  // namespace platform::imaging
