// The process-wide element factory, the system (GStreamer) element and the
// transport-control events.
#include "platform/media/media_element.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/core/module.h"
#if VELKIN_HAVE_GSTREAMER
#include "platform/media/gstreamer/gst_module.h"
#endif

namespace platform::media {

namespace {

// Function-local statics, here and in Factory(), are built on first use, so a call made during
// another file's static initialisation still finds a constructed object.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
// The reference is to shared state: read or replace the factory only while holding FactoryLock().
MediaElementFactory& Factory() {
  static MediaElementFactory factory;
  return factory;
}

#if VELKIN_HAVE_GSTREAMER

// The GStreamer module, loaded with the first sound; nullptr when it cannot be.
const VelkinGstModule* Gst() {
  // The static's initialiser runs once, so a failed load is remembered too and later calls return
  // nullptr without trying again.
  static const VelkinGstModule* module = platform::modules::Functions<VelkinGstModule>(
      kVelkinGstModuleName, kVelkinGstModuleEntry, kVelkinGstModuleVersion);
  return module;
}

// One playbin of the module.
class GstMediaElement final : public MediaElement {
 public:
  // Uses Gst() unchecked, so an element may be made only after SystemAudioAvailable() has answered
  // true.
  explicit GstMediaElement(const std::string& audioSink) : player_(Gst()->player_new(audioSink.c_str())) {}
  ~GstMediaElement() override { Gst()->player_free(player_); }

  void IsLooping(bool looping) override {
    MediaElement::IsLooping(looping);
    if (player_) Gst()->player_set_looping(player_, looping ? 1 : 0);
  }

  void SetSource(const std::filesystem::path& file, const String&) override {
    Stop();
    // True only with a player and an accepted file, which is why Play() can test this flag alone.
    has_uri_ = player_ && Gst()->player_set_file(player_, file.c_str()) != 0;
    if (AutoPlay()) Play();
  }

  void Play() override {
    if (!has_uri_) return;
    // No player or no audio output: stay silent.
    State(Gst()->player_play(player_) ? MediaElementState::Playing : MediaElementState::Stopped);
  }

  void Stop() override {
    if (player_) Gst()->player_stop(player_);
    // Before the first Play() the state is still Closed, and stopping keeps it so; with AutoPlay
    // off, the first SetSource therefore leaves the element Closed.
    if (CurrentState() != MediaElementState::Closed) State(MediaElementState::Stopped);
  }

 private:
  VelkinGstPlayer* player_ = nullptr;
  bool has_uri_ = false;
};

#endif

// Where no system output exists: keeps the state, plays nothing.
class SilentMediaElement final : public MediaElement {
 public:
  void SetSource(const std::filesystem::path&, const String&) override {
    has_source_ = true;
    if (AutoPlay()) Play();
  }
  // Goes straight to Stopped, as a sound that has already ended would; callers never see Playing
  // here.
  void Play() override {
    if (has_source_) State(MediaElementState::Stopped);
  }
  void Stop() override {
    if (has_source_) State(MediaElementState::Stopped);
  }

 private:
  bool has_source_ = false;
};

}  // namespace

bool SystemAudioAvailable() {
#if VELKIN_HAVE_GSTREAMER
  return Gst() && Gst()->available() != 0;
#else
  return false;
#endif
}

Ref<MediaElement> CreateSystemMediaElement(const std::string& audioSink) {
#if VELKIN_HAVE_GSTREAMER
  if (SystemAudioAvailable()) return make<GstMediaElement>(audioSink);
#else
  (void)audioSink;
#endif
  return make<SilentMediaElement>();
}

Ref<MediaElement> CreateMediaElement() {
  // The factory is copied under the lock and called outside it, so it may itself call
  // SetMediaElementFactory without deadlocking on the non-recursive mutex.
  MediaElementFactory factory;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    factory = Factory();
  }
  if (factory) {
    // An installed factory that returns null falls through to the system element.
    if (auto element = factory()) return element;
  }
  return CreateSystemMediaElement();
}

MediaElementFactory SetMediaElementFactory(MediaElementFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  return std::exchange(Factory(), std::move(factory));
}

// Each expansion has its own static, so the four events are separate and process-wide.
#define VELKIN_MEDIA_CONTROL_EVENT(name)                   \
  Event<Ref<Object>, Ref<Object>>& MediaControl::name() {  \
    static Event<Ref<Object>, Ref<Object>> event;          \
    return event;                                          \
  }
VELKIN_MEDIA_CONTROL_EVENT(PlayPressed)
VELKIN_MEDIA_CONTROL_EVENT(PausePressed)
VELKIN_MEDIA_CONTROL_EVENT(PlayPauseTogglePressed)
VELKIN_MEDIA_CONTROL_EVENT(StopPressed)
#undef VELKIN_MEDIA_CONTROL_EVENT

}  // namespace platform::media
