// Thumbnails of stored files: a picture file (PNG, JPEG or GIF, told by its
// first bytes, never by its name) is decoded, turned upright by its EXIF
// orientation, scaled down to fit the
// mode's size with its proportions kept (never scaled up), and given back
// as a PNG in a memory stream. Any other file has no thumbnail (null).
//
// Contract: the file is read whole once, on the thread pool; a file larger
// than kMaxImageFileBytes, or one whose bytes the decoders refuse, has no
// thumbnail. A missing or unreadable file ends the task with the storage
// call's platform::Exception. The file's descriptor is closed before the
// task completes.
// Threading: safe from any thread; a continuation attached on the UI thread
// resumes there.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/imaging/png_decoder.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/task.h"

namespace platform::imaging {

enum class ThumbnailMode : std::int32_t {
  PicturesView = 0,
  VideosView = 1,
  MusicView = 2,
  DocumentsView = 3,
  ListView = 4,
  SingleItem = 5,
};

// The longest side of a mode's thumbnail when no size is asked for.
std::uint32_t DefaultThumbnailSize(ThumbnailMode mode);

// `image` scaled to fit a `size` x `size` box (box filter); unchanged when
// it already fits.
DecodedImage ScaleToFit(const DecodedImage& image, std::uint32_t size);

// The PNG thumbnail of picture bytes (upright, fitted to `box`; box 0: full
// size), or nothing for other bytes.
std::optional<std::vector<std::uint8_t>> MakeThumbnailPng(const std::uint8_t* data, std::size_t size,
                                                          std::uint32_t box);

// requested_size 0: the mode's default size.
task<Ref<storage::IRandomAccessStream>> GetThumbnailAsync(const Ref<storage::StorageFile>& file, ThumbnailMode mode,
                                                          std::uint32_t requested_size = 0);

}  // namespace platform::imaging
