// Pictures behind http and https addresses for the window's BitmapImages:
// fetched through the platform's web request (bounded in size) off the UI
// thread, decoded there (PNG, JPEG or GIF by their first bytes), and handed
// to the UI thread, where each waiting BitmapImage raises ImageOpened with
// the picture's size (or ImageFailed: a transport error, an HTTP status
// other than 200, a body above the bound, or bytes that are no picture).
//
// Only "http://" and "https://" addresses are fetched (any case); a fetch
// starts the first time the renderer asks for its address and is not
// retried after it failed. At most `max_in_flight` fetches run at once;
// others start when asked again after one ended.
//
// Threading: every call on the UI thread (the thread whose CoreDispatcher
// was current at construction); results reach it through that dispatcher.
// Destroying the loader aborts what is in flight and drops late results.
// Failures: none thrown; without a dispatcher nothing is fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/imaging/image_decoder.h"
#include "platform/xaml/media/media.h"

namespace platform::xaml::window {

class RemoteImages {
 public:
  struct Options {
    std::uint64_t max_bytes = imaging::kMaxImageFileBytes;
    std::size_t max_in_flight = 8;
  };
  explicit RemoteImages(Options options);
  RemoteImages() : RemoteImages(Options{}) {}
  ~RemoteImages();
  RemoteImages(const RemoteImages&) = delete;
  RemoteImages& operator=(const RemoteImages&) = delete;

  static bool IsRemote(const String& uri);

  // The decoded picture of `uri` once it has arrived, moved out to the
  // caller (who keeps it); null while it is on its way, after it failed, or
  // when it was taken before. Starts the fetch at the first ask; `image`
  // (may be null) is told the outcome.
  std::unique_ptr<imaging::DecodedImage> Take(const String& uri, const Ref<media::imaging::BitmapImage>& image);

  // Runs on the UI thread after each arrival or failure (the window
  // redraws); optional.
  void OnSettled(std::function<void()> fn);

  std::size_t InFlight() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::xaml::window
