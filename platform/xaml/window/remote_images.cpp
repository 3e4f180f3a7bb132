/*
 * Fetches pictures from http and https addresses and hands out their decoded pixels. The first
 * Take for an address starts a request and returns null; when the transfer ends, its callback
 * decodes the body and posts Settle to the UI thread. Settle records the outcome, tells the
 * waiting images and calls on_settled, after which another Take moves the pixels out. Callbacks
 * hold the shared state weakly, so they may outlive the RemoteImages object.
 */
#include "platform/xaml/window/remote_images.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/web_request.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::xaml::window {

using media::imaging::BitmapImage;

namespace {

// Settle moves Fetching to Ready or Failed, and Take moves Ready to Taken. Failed stays, so such
// an address is not fetched again; a Taken entry is dropped and fetched anew on the next Take.
enum class Phase { Fetching, Ready, Failed, Taken };

struct Entry {
  Phase phase = Phase::Fetching;
  Ref<net::WebRequest> request;
  std::unique_ptr<imaging::DecodedImage> image;
  // Weak, so that an entry does not keep an image alive that nothing else uses.
  std::vector<WeakRef<BitmapImage>> waiting;
};

}  // namespace

// Touched on the UI thread only; transfer threads hold it only to post.
struct RemoteImages::Shared {
  Options options;
  Ref<ui::CoreDispatcher> dispatcher;
  bool alive = true;
  std::unordered_map<std::u16string, Entry> entries;
  std::size_t in_flight = 0;
  std::function<void()> on_settled;

  void Settle(const std::u16string& uri, std::unique_ptr<imaging::DecodedImage> image) {
    auto it = entries.find(uri);
    // Lets each fetch settle once, so in_flight is lowered once per entry.
    if (!alive || it == entries.end() || it->second.phase != Phase::Fetching) return;
    --in_flight;
    Entry& e = it->second;
    e.request = nullptr;
    // Those told stay listed, so a failed address tells each image once.
    const auto waiting = e.waiting;
    std::int32_t w = 0, h = 0;
    if (image) {
      w = static_cast<std::int32_t>(image->width);
      h = static_cast<std::int32_t>(image->height);
      e.image = std::move(image);
      e.phase = Phase::Ready;
    } else {
      e.phase = Phase::Failed;
    }
    const bool ok = e.phase == Phase::Ready;
    // Handlers may add or remove images: `e` is not used past here.
    for (const auto& weak : waiting) {
      // Skips images that are gone or have been given another address since they asked.
      if (auto img = weak.Resolve(); img && img->UriSource().View() == uri) {
        if (ok) img->RaiseOpened(w, h);
        else img->RaiseFailed();
      }
    }
    if (on_settled) on_settled();
  }
};

RemoteImages::RemoteImages(Options options) : shared_(std::make_shared<Shared>()) {
  shared_->options = options;
  shared_->dispatcher = ui::CoreDispatcher::GetForCurrentThread();
}

RemoteImages::~RemoteImages() {
  // Set before the aborts, so that a Settle running during one of them returns at once.
  shared_->alive = false;
  for (auto& [uri, e] : shared_->entries) {
    if (e.request) e.request->Abort();
  }
}

bool RemoteImages::IsRemote(const String& uri) {
  return media::StartsWithAsciiNoCase(uri.View(), u"http://") || media::StartsWithAsciiNoCase(uri.View(), u"https://");
}

void RemoteImages::OnSettled(std::function<void()> fn) { shared_->on_settled = std::move(fn); }

std::size_t RemoteImages::InFlight() const { return shared_->in_flight; }

std::unique_ptr<imaging::DecodedImage> RemoteImages::Take(const String& uri, const Ref<BitmapImage>& image) {
  // The constructor may have run before this thread had a dispatcher, so it is looked up again.
  // Without one nothing is fetched.
  if (!shared_->dispatcher) shared_->dispatcher = ui::CoreDispatcher::GetForCurrentThread();
  if (!IsRemote(uri) || !shared_->dispatcher) return nullptr;
  Shared& s = *shared_;
  auto it = s.entries.find(uri.Str());
  // A picture taken before and forgotten by its taker is fetched again.
  if (it != s.entries.end() && it->second.phase == Phase::Taken) {
    s.entries.erase(it);
    it = s.entries.end();
  }
  if (it != s.entries.end()) {
    Entry& e = it->second;
    if (e.phase == Phase::Ready) {
      e.phase = Phase::Taken;
      // The pixels are moved, so one caller gets them; the entry stays behind as Taken.
      return std::move(e.image);
    }
    if (!image || e.phase == Phase::Taken) return nullptr;
    const bool known = std::any_of(e.waiting.begin(), e.waiting.end(),
                                   [&](const WeakRef<BitmapImage>& w) { return w.Resolve() == image; });
    if (known) return nullptr;
    std::erase_if(e.waiting, [](const WeakRef<BitmapImage>& w) { return !w.Resolve(); });
    e.waiting.emplace_back(image.get());
    if (e.phase == Phase::Failed) {
      // Another image of an address that failed hears of it too (once).
      Ref<BitmapImage> keep = image;
      // Posted rather than raised here, so no handler runs inside Take. The strong reference keeps
      // the image alive until then.
      s.dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, [keep] { keep->RaiseFailed(); });
    }
    return nullptr;
  }
  // No entry is made, so the image is not listed as waiting and hears nothing unless Take is
  // called again.
  if (s.in_flight >= s.options.max_in_flight) return nullptr;  // asked again later
  Entry e;
  if (image) e.waiting.emplace_back(image.get());
  Ref<AsyncOperation<Ref<net::WebResponse>>> sent;
  try {
    e.request = make<net::WebRequest>();
    e.request->Open(u"GET", uri);
    e.request->SetMaxBodyBytes(s.options.max_bytes);
    sent = e.request->SendAsync({});
  } catch (const Exception&) {
    e.request = nullptr;
  }
  s.entries.insert_or_assign(uri.Str(), std::move(e));
  // A request that could not be sent counts too; the Settle posted for it below lowers the count
  // again.
  ++s.in_flight;
  std::weak_ptr<Shared> weak = shared_;
  const std::u16string key = uri.Str();
  if (!sent) {
    // Reported like any failure: later, on the UI thread, not while drawing.
    s.dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, [weak, key] {
      if (auto shared = weak.lock()) shared->Settle(key, nullptr);
    });
    return nullptr;
  }
  // The answer is decoded on the transfer's thread; the UI thread only
  // takes the pixels.
  Ref<ui::CoreDispatcher> dispatcher = s.dispatcher;
  const std::uint64_t max_bytes = s.options.max_bytes;
  sent->Completed([weak, dispatcher, key, max_bytes](const Ref<AsyncOperation<Ref<net::WebResponse>>>& op,
                                                      AsyncStatus status) {
    // Stays null unless the status is 200, the body is within the limit and it decodes; Settle
    // takes null as failure. A shared pointer keeps the posted lambda copyable.
    std::shared_ptr<imaging::DecodedImage> image;
    if (status == AsyncStatus::Completed) {
      Ref<net::WebResponse> response = op->GetResults();
      if (response && response->Status == 200 && response->Body.size() <= max_bytes) {
        if (auto decoded = imaging::DecodeImage(response->Body.data(), response->Body.size())) {
          image = std::make_shared<imaging::DecodedImage>(std::move(*decoded));
        }
      }
    }
    // Saves posting when the owner is already gone; the posted lambda checks again, as that may
    // still happen in between.
    if (weak.expired()) return;
    dispatcher->RunAsync(ui::CoreDispatcherPriority::Normal, [weak, key, image] {
      auto shared = weak.lock();
      if (!shared) return;
      shared->Settle(key, image ? std::make_unique<imaging::DecodedImage>(std::move(*image)) : nullptr);
    });
  });
  return nullptr;
}

}  // namespace platform::xaml::window
