// The process-wide element factory, the system (GStreamer) element and the
// transport-control events.
#include "platform/media/media_element.h"

#include <mutex>
#include <string>
#include <utility>

#if VELKIN_HAVE_GSTREAMER
#include <gst/gst.h>
#endif

namespace platform::media {

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
MediaElementFactory& Factory() {
  static MediaElementFactory factory;
  return factory;
}

#if VELKIN_HAVE_GSTREAMER

bool GstReady() {
  static const bool ready = [] {
    GError* error = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error) g_error_free(error);
    return ok;
  }();
  return ready;
}

// One playbin. The looping restart runs on GStreamer's streaming thread
// ("about-to-finish" asks for the next address: the same file again), so the
// address and the loop flag are read there under the lock.
class GstMediaElement final : public MediaElement {
 public:
  explicit GstMediaElement(const std::string& audioSink) : shared_(std::make_shared<Shared>()) {
    if (!GstReady()) return;
    playbin_ = gst_element_factory_make("playbin", nullptr);
    if (!playbin_) return;
    gst_object_ref_sink(playbin_);
    // Audio only: no video or subtitle branches.
    g_object_set(playbin_, "flags", 0x2 /* audio */, nullptr);
    if (!audioSink.empty()) {
      if (GstElement* sink = gst_element_factory_make(audioSink.c_str(), nullptr)) {
        g_object_set(playbin_, "audio-sink", sink, nullptr);
      }
    }
    // Nobody reads the bus: drop its messages instead of queueing them.
    if (GstBus* bus = gst_element_get_bus(playbin_)) {
      gst_bus_set_flushing(bus, TRUE);
      gst_object_unref(bus);
    }
    g_signal_connect_data(playbin_, "about-to-finish", G_CALLBACK(&GstMediaElement::OnAboutToFinish),
                          new std::shared_ptr<Shared>(shared_), &GstMediaElement::FreeShared, GConnectFlags(0));
  }
  ~GstMediaElement() override {
    if (!playbin_) return;
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(playbin_);
  }

  void IsLooping(bool looping) override {
    MediaElement::IsLooping(looping);
    std::lock_guard<std::mutex> g(shared_->lock);
    shared_->looping = looping;
  }

  void SetSource(const std::filesystem::path& file, const String&) override {
    Stop();
    std::string uri;
    if (gchar* text = gst_filename_to_uri(file.c_str(), nullptr)) {
      uri = text;
      g_free(text);
    }
    {
      std::lock_guard<std::mutex> g(shared_->lock);
      shared_->uri = uri;
    }
    if (playbin_ && !uri.empty()) g_object_set(playbin_, "uri", uri.c_str(), nullptr);
    if (AutoPlay()) Play();
  }

  void Play() override {
    std::string uri;
    {
      std::lock_guard<std::mutex> g(shared_->lock);
      uri = shared_->uri;
    }
    if (uri.empty()) return;
    if (playbin_ && gst_element_set_state(playbin_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
      State(MediaElementState::Playing);
    } else {
      // No player or no audio output: stay silent.
      if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
      State(MediaElementState::Stopped);
    }
  }

  void Stop() override {
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
    if (CurrentState() != MediaElementState::Closed) State(MediaElementState::Stopped);
  }

 private:
  struct Shared {
    std::mutex lock;
    std::string uri;
    bool looping = false;
  };

  static void OnAboutToFinish(GstElement* playbin, gpointer data) {
    auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    std::lock_guard<std::mutex> g(shared->lock);
    if (shared->looping && !shared->uri.empty()) g_object_set(playbin, "uri", shared->uri.c_str(), nullptr);
  }
  static void FreeShared(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); }

  GstElement* playbin_ = nullptr;
  std::shared_ptr<Shared> shared_;
};

#endif

// Where no system output exists: keeps the state, plays nothing.
class SilentMediaElement final : public MediaElement {
 public:
  void SetSource(const std::filesystem::path&, const String&) override {
    has_source_ = true;
    if (AutoPlay()) Play();
  }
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
  if (!GstReady()) return false;
  GstElementFactory* playbin = gst_element_factory_find("playbin");
  if (!playbin) return false;
  gst_object_unref(playbin);
  return true;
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
  MediaElementFactory factory;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    factory = Factory();
  }
  if (factory) {
    if (auto element = factory()) return element;
  }
  return CreateSystemMediaElement();
}

MediaElementFactory SetMediaElementFactory(MediaElementFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  return std::exchange(Factory(), std::move(factory));
}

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
