#include "platform/media/gstreamer/gst_module.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string>

// The address and the loop flag, shared with GStreamer's streaming thread
// ("about-to-finish" asks for the next address: the same file again).
struct Shared {
  std::mutex lock;
  std::string uri;
  bool looping = false;
};

struct VelkinGstPlayer {
  GstElement* playbin = nullptr;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

namespace {

int Available() {
  static const bool ready = [] {
    GError* error = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error) g_error_free(error);
    return ok;
  }();
  if (!ready) return 0;
  GstElementFactory* playbin = gst_element_factory_find("playbin");
  if (!playbin) return 0;
  gst_object_unref(playbin);
  return 1;
}

void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
  std::lock_guard<std::mutex> g(shared->lock);
  if (shared->looping && !shared->uri.empty()) g_object_set(playbin, "uri", shared->uri.c_str(), nullptr);
}
void FreeShared(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); }

VelkinGstPlayer* PlayerNew(const char* audioSink) {
  if (!Available()) return nullptr;
  auto player = std::make_unique<VelkinGstPlayer>();
  player->playbin = gst_element_factory_make("playbin", nullptr);
  if (!player->playbin) return nullptr;
  gst_object_ref_sink(player->playbin);
  // Audio only: no video or subtitle branches.
  g_object_set(player->playbin, "flags", 0x2 /* audio */, nullptr);
  if (audioSink && *audioSink) {
    if (GstElement* sink = gst_element_factory_make(audioSink, nullptr)) {
      g_object_set(player->playbin, "audio-sink", sink, nullptr);
    }
  }
  // Nobody reads the bus: drop its messages instead of queueing them.
  if (GstBus* bus = gst_element_get_bus(player->playbin)) {
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
  }
  g_signal_connect_data(player->playbin, "about-to-finish", G_CALLBACK(OnAboutToFinish),
                        new std::shared_ptr<Shared>(player->shared), FreeShared, GConnectFlags(0));
  return player.release();
}

void PlayerFree(VelkinGstPlayer* player) {
  if (!player) return;
  gst_element_set_state(player->playbin, GST_STATE_NULL);
  gst_object_unref(player->playbin);
  delete player;
}

void PlayerStop(VelkinGstPlayer* player) { gst_element_set_state(player->playbin, GST_STATE_NULL); }

int PlayerSetFile(VelkinGstPlayer* player, const char* path) {
  PlayerStop(player);
  std::string uri;
  if (gchar* text = gst_filename_to_uri(path, nullptr)) {
    uri = text;
    g_free(text);
  }
  {
    std::lock_guard<std::mutex> g(player->shared->lock);
    player->shared->uri = uri;
  }
  if (!uri.empty()) g_object_set(player->playbin, "uri", uri.c_str(), nullptr);
  return uri.empty() ? 0 : 1;
}

void PlayerSetLooping(VelkinGstPlayer* player, int looping) {
  std::lock_guard<std::mutex> g(player->shared->lock);
  player->shared->looping = looping != 0;
}

int PlayerPlay(VelkinGstPlayer* player) {
  if (gst_element_set_state(player->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return 1;
  // No audio output: stay silent.
  gst_element_set_state(player->playbin, GST_STATE_NULL);
  return 0;
}

const VelkinGstModule kModule = {kVelkinGstModuleVersion, Available,        PlayerNew, PlayerFree, PlayerSetFile,
                                 PlayerSetLooping,        PlayerPlay,       PlayerStop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VelkinGstModule* velkin_gstreamer_module(void) {
  return &kModule;
}
