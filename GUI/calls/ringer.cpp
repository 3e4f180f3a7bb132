/*
 * Animates the picture of a ringing call with a timer that only counts. Each tick raises
 * tick_count_ before Ticked, so a listener that asks GetFrameImage during the event already gets
 * the next frame. Start and Stop may be repeated, since one timer is created and kept.
 */
#include "GUI/calls/ringer.h"

#include <map>
#include <string_view>

namespace GUI {
namespace {

constexpr const char16_t* kFrames[] = {
    u"ms-appx:///Resources/Calling/cl_in_call_0.png",
    u"ms-appx:///Resources/Calling/cl_in_call_1.png",
    u"ms-appx:///Resources/Calling/cl_in_call_2.png",
    u"ms-appx:///Resources/Calling/cl_in_call_3.png",
};
constexpr const char16_t* kVideoStill = u"ms-appx:///Resources/Calling/video_small.png";
constexpr std::int32_t kFrameCount = 4;
constexpr std::int32_t kStateIncoming = 1;
constexpr std::int32_t kTypeVideo = 1;

// The process-wide picture cache (UI thread only).
std::map<std::u16string_view, CRinger::Image>& Cache() {
  static auto* cache = new std::map<std::u16string_view, CRinger::Image>();
  return *cache;
}

}  // namespace

CRinger::~CRinger() {
  if (timer_) timer_->Stop();
}

void CRinger::Start() {
  if (!timer_) {
    timer_ = platform::make<platform::xaml::DispatcherTimer>();
    timer_->Tick.add_weak<CRinger>(platform::Ref<CRinger>(this),
                                   [](const platform::Ref<CRinger>& self, platform::Ref<platform::Object>,
                                      platform::Ref<platform::Object> args) { self->OnTick(args); });
    timer_->Interval(platform::xaml::TimeSpan{kInterval});
  }
  timer_->Start();
}

void CRinger::Stop() {
  if (timer_) timer_->Stop();
}

void CRinger::OnTick(const platform::Ref<platform::Object>& args) {
  ++tick_count_;
  Ticked.invoke(platform::Ref<platform::Object>(this), args);
}

CRinger::Image CRinger::CachedImage(const char16_t* uri) {
  // The map key only views the caller's characters, so uri must stay valid as long as the process
  // runs, as the literals above do. Equal text shares one image even through different pointers.
  Image& image = Cache()[uri];
  if (!image) image = platform::make<platform::xaml::media::imaging::BitmapImage>(platform::String(uri));
  return image;
}

CRinger::Image CRinger::GetFrameImage(std::int32_t type, std::int32_t state) {
  if (state == kStateIncoming) {
    // The count wraps on read, and to 0 rather than by remainder: 3 shows frame 3, 4 shows frame
    // 0, and so does 9 after unread ticks. A negative TickCount set from outside also becomes 0
    // instead of indexing before the array.
    if (tick_count_ >= kFrameCount || tick_count_ < 0) tick_count_ = 0;
    return CachedImage(kFrames[tick_count_]);
  }
  return CachedImage(type == kTypeVideo ? kVideoStill : kFrames[0]);
}

}  // namespace GUI
