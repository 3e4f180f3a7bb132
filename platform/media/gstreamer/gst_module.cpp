/*
 * Plays audio files and runs cameras through GStreamer, and hands both out as one table of
 * C-callable functions. A player wraps a playbin whose streaming thread fetches the next address
 * from state shared under a lock. A camera pipeline ends in an appsink; its callback keeps the
 * newest picture under the camera's lock, where status, preview and photo calls find it, and feeds
 * a recorder while one is attached. Photos and recordings run in pipelines of their own, which
 * receive pictures through appsrc and need an end-of-stream before their files are complete. Bus
 * errors of the camera, photo and recording pipelines reach callers through a Watch, which must
 * outlive its pipeline.
 */
#include "platform/media/gstreamer/gst_module.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/media/capture/centred_crop.h"

// The address and the loop flag, shared with GStreamer's streaming thread
// ("about-to-finish" asks for the next address: the same file again).
struct Shared {
  std::mutex lock;
  std::string uri;
  bool looping = false;
};

struct VelkinGstPlayer {
  GstElement* playbin = nullptr;
  // Held by shared_ptr because the signal handler owns a second reference, so the state lasts
  // until both the player and the handler are gone.
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

namespace {

// The function-local static runs the initialisation once, even with several threads calling, and a
// failure is remembered rather than retried. gst_init_check reports failure where gst_init would
// end the process.
bool Ready() {
  static const bool ready = [] {
    GError* error = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error) g_error_free(error);
    return ok;
  }();
  return ready;
}

// Players need the playbin element, which comes from a plugin, so a successful start of GStreamer
// alone is not enough. The find call returns a reference that has to be given back.
int Available() {
  if (!Ready()) return 0;
  GstElementFactory* playbin = gst_element_factory_find("playbin");
  if (!playbin) return 0;
  gst_object_unref(playbin);
  return 1;
}

// Setting the uri inside this signal makes playbin continue with it without stopping, which is how
// looping works. Without looping nothing is set and playback runs to its end. The lock is needed
// because the caller's thread may be changing the address or the flag.
void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
  std::lock_guard<std::mutex> g(shared->lock);
  if (shared->looping && !shared->uri.empty()) g_object_set(playbin, "uri", shared->uri.c_str(), nullptr);
}
// Runs when the signal's closure is destroyed and deletes the heap-allocated shared_ptr made in
// PlayerNew, not necessarily the Shared behind it.
void FreeShared(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); }

VelkinGstPlayer* PlayerNew(const char* audioSink) {
  if (!Available()) return nullptr;
  auto player = std::make_unique<VelkinGstPlayer>();
  player->playbin = gst_element_factory_make("playbin", nullptr);
  if (!player->playbin) return nullptr;
  // A new element carries a floating reference; sinking it makes this reference the player's own,
  // which PlayerFree later releases.
  gst_object_ref_sink(player->playbin);
  // Audio only: no video or subtitle branches.
  g_object_set(player->playbin, "flags", 0x2 /* audio */, nullptr);
  // A null, empty or unknown sink name leaves playbin to choose its own audio output.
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
  // The handler gets its own shared_ptr on the heap instead of the player pointer, so a late
  // callback cannot reach a deleted player.
  g_signal_connect_data(player->playbin, "about-to-finish", G_CALLBACK(OnAboutToFinish),
                        new std::shared_ptr<Shared>(player->shared), FreeShared, GConnectFlags(0));
  return player.release();
}

// The element must be in the NULL state before its last reference goes; that state change also
// ends its streaming threads.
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

// The flag is read when "about-to-finish" fires, so it can be changed during playback and decides
// what happens at the end of the current pass.
void PlayerSetLooping(VelkinGstPlayer* player, int looping) {
  std::lock_guard<std::mutex> g(player->shared->lock);
  player->shared->looping = looping != 0;
}

// Returns 1 unless the state change fails at once. An asynchronous start also counts as success,
// and later errors are not reported because the bus is flushing.
int PlayerPlay(VelkinGstPlayer* player) {
  if (gst_element_set_state(player->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return 1;
  // No audio output: stay silent.
  gst_element_set_state(player->playbin, GST_STATE_NULL);
  return 0;
}


// ---- Cameras ----

void SetError(char* error, int size, const std::string& text) {
  // Cuts the text to fit and terminates it: with a size of 8, "not recording" arrives as "not
  // rec". A null buffer or a size of 0 skips the message.
  if (error && size > 0) std::snprintf(error, static_cast<std::size_t>(size), "%s", text.c_str());
}

// Takes names separated by white space and returns 1 only if every one has a factory; a string
// without names therefore gives 1 once GStreamer is ready.
int HasElements(const char* elements) {
  if (!Ready() || !elements) return 0;
  std::istringstream names(elements);
  std::string name;
  while (names >> name) {
    GstElementFactory* factory = gst_element_factory_find(name.c_str());
    if (!factory) return 0;
    gst_object_unref(factory);
  }
  return 1;
}

// The order is the preference: openh264enc wins when both are installed. The result is a constant
// string, empty when neither is found, and must not be freed.
const char* H264Encoder() {
  static const char* const kEncoders[] = {"openh264enc", "x264enc"};
  for (const char* name : kEncoders) {
    if (HasElements(name)) return name;
  }
  return "";
}

// What a pipeline's bus said: its first failure and whether it ended. The
// messages are read on the posting thread and dropped, so none queue.
struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  bool failed = false;
  std::string error;

  // Waits (at most `limit`) until the pipeline ended or failed; true when it ended cleanly.
  bool WaitForEnd(std::chrono::seconds limit, std::string* why) {
    std::unique_lock<std::mutex> g(lock);
    // The predicate is checked before sleeping, so an end or error that came before this call is
    // not missed, and spurious wake-ups do no harm.
    changed.wait_for(g, limit, [this] { return ended || failed; });
    // Failure is tested first: a pipeline that reported an error and then ended still counts as
    // failed.
    if (failed) {
      *why = error;
      return false;
    }
    if (!ended) *why = "the pipeline did not finish in time";
    return ended;
  }
};

// Runs on whichever thread posts the message, hence the lock around the Watch. Messages other than
// errors and end-of-stream change nothing.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    {
      std::lock_guard<std::mutex> g(watch->lock);
      // Keeps the first error, since later ones are often just its consequences in other elements.
      if (!watch->failed) {
        watch->failed = true;
        watch->error = error && error->message ? error->message : "stream error";
      }
    }
    if (error) g_error_free(error);
    g_free(debug);
    watch->changed.notify_all();
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    {
      std::lock_guard<std::mutex> g(watch->lock);
      watch->ended = true;
    }
    watch->changed.notify_all();
  }
  return GST_BUS_DROP;
}

// A null watch removes the handler. The handler stores the bare pointer, so the Watch has to stay
// alive until it is removed.
void SetBusWatch(GstElement* pipeline, Watch* watch) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, watch ? OnBusMessage : nullptr, watch, nullptr);
  gst_object_unref(bus);
}

// A pipeline of our own made from `description` (constant text, no file
// names), owned; nullptr with `why` when it cannot be made.
GstElement* MakePipeline(const std::string& description, std::string* why) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // The parser can return a partly built pipeline together with an error; that is treated as
  // failure and the pipeline released.
  if (error) {
    *why = error->message ? error->message : "the pipeline could not be made";
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return nullptr;
  }
  if (!pipeline) *why = "the pipeline could not be made";
  else gst_object_ref_sink(pipeline);
  return pipeline;
}

// Stops a pipeline of MakePipeline and releases it.
void FreePipeline(GstElement* pipeline) {
  if (!pipeline) return;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  SetBusWatch(pipeline, nullptr);
  gst_object_unref(pipeline);
}

// Returns a new reference, which the caller must release, or null when the bin has no such
// element.
GstElement* ByName(GstElement* bin, const char* name) { return gst_bin_get_by_name(GST_BIN(bin), name); }

// True only when the first caps structure holds a fixed, positive width and height. The outputs
// may already be written when it returns false.
bool SampleSize(GstSample* sample, int* width, int* height) {
  GstCaps* caps = gst_sample_get_caps(sample);
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  return s && gst_structure_get_int(s, "width", width) && gst_structure_get_int(s, "height", height) && *width > 0 &&
         *height > 0;
}

// A recording: the camera's pictures pushed into appsrc ! encoder ! mp4mux.
struct Recorder {
  GstElement* pipeline = nullptr;
  GstElement* source = nullptr;
  Watch watch;
  // Timestamp of the first picture fed, which becomes time zero of the file.
  GstClockTime start = GST_CLOCK_TIME_NONE;
  // Counts only pictures that appsrc accepted; CameraRecordStop uses it to tell whether there is
  // anything to finish.
  unsigned long long pictures = 0;

  // The body runs before the members are destroyed, so the pipeline is gone before the watch its
  // bus handler points to.
  ~Recorder() {
    if (source) gst_object_unref(source);
    FreePipeline(pipeline);
  }
  // Streaming thread, under the camera's lock.
  void Feed(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer) return;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
    if (!GST_CLOCK_TIME_IS_VALID(start)) start = pts;
    // Timestamps are unsigned, so an earlier picture would wrap to an enormous time if start were
    // subtracted.
    if (pts < start) return;
    // The preview still uses the original buffer, so the new times go on a copy. With a first
    // picture at 5.000 s, one at 5.040 s is stored at 0.040 s.
    GstBuffer* copy = gst_buffer_copy(buffer);  // shares the picture's memory
    GST_BUFFER_PTS(copy) = pts - start;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(source, "push-buffer", copy, &flow);
    // The "push-buffer" signal takes its own reference, unlike the gst_app_src_push_buffer call,
    // so this one has to be released here.
    gst_buffer_unref(copy);
    if (flow == GST_FLOW_OK) ++pictures;
  }
};

}  // namespace

struct VelkinGstCamera {
  GstElement* pipeline = nullptr;
  GstElement* sink = nullptr;
  Watch watch;
  std::mutex lock;  // the fields below, also taken by the streaming thread
  GstSample* newest = nullptr;
  // Number of pictures received so far; 0 means none yet, and callers compare it with the last one
  // they saw.
  unsigned long long serial = 0;
  std::unique_ptr<Recorder> recorder;  // fed while set
};

namespace {

// Runs on the appsink's streaming thread. The pulled sample is owned here and passes to newest,
// replacing the previous one; code that needs a picture beyond the lock must take its own
// reference.
GstFlowReturn OnNewSample(GstElement* sink, gpointer data) {
  auto* camera = static_cast<VelkinGstCamera*>(data);
  GstSample* sample = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &sample);
  if (!sample) return GST_FLOW_OK;
  std::lock_guard<std::mutex> g(camera->lock);
  if (camera->newest) gst_sample_unref(camera->newest);
  camera->newest = sample;
  ++camera->serial;
  // Feeding under the lock means that once CameraRecordStop has moved the recorder out, no Feed is
  // still running on it.
  if (camera->recorder) camera->recorder->Feed(sample);
  return GST_FLOW_OK;
}

// Also cleans up after a failed CameraStart, when the sink may be null. A recording still attached
// is dropped without an end-of-stream, so call CameraRecordStop first if its file is to be
// finished.
void CameraFree(VelkinGstCamera* camera) {
  if (!camera) return;
  // Stopped first: no picture arrives any more.
  if (camera->pipeline) gst_element_set_state(camera->pipeline, GST_STATE_NULL);
  // The stop above is made without the lock, because it waits for the streaming thread, which may
  // itself be waiting for the lock in OnNewSample. The recorder is likewise destroyed outside it.
  std::unique_ptr<Recorder> recorder;
  {
    std::lock_guard<std::mutex> g(camera->lock);
    recorder = std::move(camera->recorder);
    if (camera->newest) gst_sample_unref(camera->newest);
    camera->newest = nullptr;
  }
  recorder.reset();
  if (camera->sink) gst_object_unref(camera->sink);
  FreePipeline(camera->pipeline);
  delete camera;
}

// A null device selects the test pattern. Returns a camera to be released with CameraFree, or null
// with a message in the error buffer.
VelkinGstCamera* CameraStart(const char* device, char* error, int error_size) {
  if (!Ready()) {
    SetError(error, error_size, "GStreamer did not start");
    return nullptr;
  }
  const char* source_name = device ? "v4l2src" : "videotestsrc";
  GstElement* source = gst_element_factory_make(source_name, "source");
  if (!source) {
    SetError(error, error_size, std::string("GStreamer has no element ") + source_name);
    return nullptr;
  }
  if (device) {
    g_object_set(source, "device", device, nullptr);
  } else {
    g_object_set(source, "is-live", TRUE, nullptr);
  }
  // A camera's pictures, decoded when it sends JPEG, at most 1280 x 720; the
  // test pattern at 640 x 480, 30 a second.
  const char* rest = device ? "decodebin ! videoconvert ! videoscale ! "
                              "video/x-raw,format=BGRA,width=[16,1280],height=[16,720],pixel-aspect-ratio=1/1 ! "
                              "appsink name=preview"
                            : "capsfilter caps=\"video/x-raw,width=640,height=480,framerate=30/1\" ! videoconvert ! "
                              "video/x-raw,format=BGRA ! appsink name=preview";
  GError* parse_error = nullptr;
  // TRUE exposes the unlinked input of the description as a pad of the bin, which lets the source
  // be linked to the bin as a whole.
  GstElement* tail = gst_parse_bin_from_description(rest, TRUE, &parse_error);
  if (parse_error || !tail) {
    SetError(error, error_size, parse_error && parse_error->message ? parse_error->message : "no pipeline");
    if (parse_error) g_error_free(parse_error);
    if (tail) gst_object_unref(tail);
    // The source is still floating and belongs to no bin yet, so it is sunk first and then
    // released.
    gst_object_unref(gst_object_ref_sink(source));
    return nullptr;
  }
  auto camera = new VelkinGstCamera;
  camera->pipeline = gst_pipeline_new("camera");
  gst_object_ref_sink(camera->pipeline);
  // The pipeline takes over both elements here; from now on CameraFree is enough to clean up on
  // failure.
  gst_bin_add_many(GST_BIN(camera->pipeline), source, tail, nullptr);
  camera->sink = ByName(tail, "preview");
  if (!gst_element_link(source, tail) || !camera->sink) {
    SetError(error, error_size, "the camera's pipeline could not be linked");
    CameraFree(camera);
    return nullptr;
  }
  // The sink emits "new-sample" only with emit-signals on. Without sync, pictures come as soon as
  // they are ready, and a one-picture queue that drops the old one keeps the preview current when
  // the callback is slow.
  g_object_set(camera->sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
  g_signal_connect(camera->sink, "new-sample", G_CALLBACK(OnNewSample), camera);
  // Installed before the start so that an error raised while starting is caught and can be
  // reported below.
  SetBusWatch(camera->pipeline, &camera->watch);
  // Only an immediate failure is seen here; a camera that fails later is reported by CameraStatus.
  if (gst_element_set_state(camera->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string why;
    {
      std::lock_guard<std::mutex> g(camera->watch.lock);
      why = camera->watch.error;
    }
    SetError(error, error_size, why.empty() ? "the camera did not start" : why);
    CameraFree(camera);
    return nullptr;
  }
  return camera;
}

// Returns -1 with a message once the pipeline has failed or ended, 1 when a picture has arrived
// and 0 while still waiting for the first. The two locks are taken one after the other, not
// nested.
int CameraStatus(VelkinGstCamera* camera, char* error, int error_size) {
  {
    std::lock_guard<std::mutex> g(camera->watch.lock);
    if (camera->watch.failed || camera->watch.ended) {
      SetError(error, error_size, camera->watch.failed ? camera->watch.error : "the camera stopped");
      return -1;
    }
  }
  std::lock_guard<std::mutex> g(camera->lock);
  return camera->serial > 0 ? 1 : 0;
}

// Hands over the newest picture if it is newer than *serial. Pictures between calls are skipped:
// if the caller holds 3 and the camera is at 7, only the seventh is delivered. The sink runs under
// the camera's lock, so it must not call back into functions that take it, and the data is valid
// only during the call.
int CameraFrame(VelkinGstCamera* camera, unsigned long long* serial, VelkinGstFrameSink sink, void* context) {
  std::lock_guard<std::mutex> g(camera->lock);
  if (!camera->newest || camera->serial <= *serial) return 0;
  int width = 0, height = 0;
  GstBuffer* buffer = gst_sample_get_buffer(camera->newest);
  if (!buffer || !SampleSize(camera->newest, &width, &height)) return 0;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
  const int stride = width * 4;
  // Rows are taken as packed BGRA, so a 640 x 480 picture needs 2560 x 480 = 1228800 bytes. A
  // smaller buffer is not delivered and leaves *serial unchanged.
  const bool whole = map.size >= static_cast<gsize>(stride) * static_cast<gsize>(height);
  if (whole) sink(context, map.data, width, height, stride);
  gst_buffer_unmap(buffer, &map);
  if (!whole) return 0;
  *serial = camera->serial;
  return 1;
}

int CameraPhoto(VelkinGstCamera* camera, const char* path, double ratio_width, double ratio_height, char* error,
                int error_size) {
  // The extra reference keeps this picture alive while the streaming thread goes on replacing
  // newest, so the lock is not held during encoding.
  GstSample* sample = nullptr;
  {
    std::lock_guard<std::mutex> g(camera->lock);
    if (camera->newest) sample = gst_sample_ref(camera->newest);
  }
  int width = 0, height = 0;
  if (!sample || !SampleSize(sample, &width, &height) || !gst_sample_get_buffer(sample)) {
    if (sample) gst_sample_unref(sample);
    SetError(error, error_size, "the camera has shown no picture yet");
    return 0;
  }
  const platform::media::capture::CropRect crop_rect =
      platform::media::capture::CentredCrop(width, height, ratio_width, ratio_height);
  std::string why;
  GstElement* pipeline =
      MakePipeline("appsrc name=source format=time ! videocrop name=crop ! videoconvert ! jpegenc quality=90 ! "
                   "filesink name=file",
                   &why);
  bool ok = false;
  if (pipeline) {
    Watch watch;
    SetBusWatch(pipeline, &watch);
    GstElement* source = ByName(pipeline, "source");
    GstElement* crop = ByName(pipeline, "crop");
    GstElement* file = ByName(pipeline, "file");
    g_object_set(source, "caps", gst_sample_get_caps(sample), nullptr);
    // videocrop takes the amounts to remove from each side, not a rectangle. A 480 x 480 crop at x
    // 80, y 0 of a 640 x 480 picture gives left 80, right 640 - 480 - 80 = 80, top 0 and bottom 0.
    g_object_set(crop, "left", crop_rect.x, "right", width - crop_rect.width - crop_rect.x, "top", crop_rect.y,
                 "bottom", height - crop_rect.height - crop_rect.y, nullptr);
    // Set as a property rather than written into the description, where spaces or quotes in a path
    // would be parsed as pipeline syntax.
    g_object_set(file, "location", path, nullptr);
    // filesink cannot finish starting before it receives data, so the change normally completes
    // only after the push; just an outright failure is checked.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
      GstBuffer* picture = gst_buffer_copy(gst_sample_get_buffer(sample));
      GST_BUFFER_PTS(picture) = 0;
      GST_BUFFER_DTS(picture) = GST_CLOCK_TIME_NONE;
      GstFlowReturn flow = GST_FLOW_OK;
      g_signal_emit_by_name(source, "push-buffer", picture, &flow);
      gst_buffer_unref(picture);
      // Without this the pipeline would wait for more pictures and no end would reach the Watch.
      // Push errors are not read from flow; a pipeline error arrives through the bus.
      g_signal_emit_by_name(source, "end-of-stream", &flow);
      ok = watch.WaitForEnd(std::chrono::seconds(10), &why);
    } else {
      std::lock_guard<std::mutex> g(watch.lock);
      why = watch.error.empty() ? "the photo's pipeline did not start" : watch.error;
    }
    gst_object_unref(source);
    gst_object_unref(crop);
    gst_object_unref(file);
    // Must happen before the local watch goes out of scope.
    FreePipeline(pipeline);
  }
  gst_sample_unref(sample);
  if (!ok) SetError(error, error_size, why);
  return ok ? 1 : 0;
}

// Needs a picture to have arrived, because appsrc is given that picture's caps as the format of
// the recording. Returns 1 once the recorder is attached, or 0 with a message.
int CameraRecordStart(VelkinGstCamera* camera, const char* path, char* error, int error_size) {
  GstCaps* caps = nullptr;
  {
    std::lock_guard<std::mutex> g(camera->lock);
    if (camera->recorder) {
      SetError(error, error_size, "already recording");
      return 0;
    }
    if (camera->newest && gst_sample_get_caps(camera->newest)) caps = gst_caps_ref(gst_sample_get_caps(camera->newest));
  }
  if (!caps) {
    SetError(error, error_size, "the camera has shown no picture yet");
    return 0;
  }
  const std::string encoder = H264Encoder();
  // Stands as the message when no encoder is found; the later steps overwrite it only when they
  // fail.
  std::string why = "GStreamer has no H.264 encoder (openh264enc or x264enc)";
  auto recorder = std::make_unique<Recorder>();
  if (!encoder.empty()) {
    // x264enc counts its bitrate in kbit/s and openh264enc in bit/s, so both settings mean 2
    // Mbit/s. In the pipeline below the byte limit is off, as one 1280 x 720 BGRA picture already
    // takes 3686400 bytes; the limit is 60 pictures, two seconds at 30 a second.
    const std::string settings =
        encoder == "x264enc" ? "x264enc speed-preset=veryfast tune=zerolatency bitrate=2000" : "openh264enc bitrate=2000000";
    // A slow encoder loses the oldest pictures rather than queue without end.
    recorder->pipeline = MakePipeline("appsrc name=source format=time is-live=true max-bytes=0 max-buffers=60 "
                                      "leaky-type=downstream ! videoconvert ! " +
                                          settings + " ! h264parse ! mp4mux ! filesink name=file",
                                      &why);
  }
  bool ok = false;
  if (recorder->pipeline) {
    SetBusWatch(recorder->pipeline, &recorder->watch);
    recorder->source = ByName(recorder->pipeline, "source");
    GstElement* file = ByName(recorder->pipeline, "file");
    g_object_set(recorder->source, "caps", caps, nullptr);
    g_object_set(file, "location", path, nullptr);
    gst_object_unref(file);
    ok = gst_element_set_state(recorder->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (!ok) {
      std::lock_guard<std::mutex> g(recorder->watch.lock);
      why = recorder->watch.error.empty() ? "the recording's pipeline did not start" : recorder->watch.error;
    }
  }
  gst_caps_unref(caps);
  if (!ok) {
    SetError(error, error_size, why);
    return 0;
  }
  // Attached last, because from here the streaming thread pushes into the recorder's source, which
  // must exist and have its caps.
  std::lock_guard<std::mutex> g(camera->lock);
  camera->recorder = std::move(recorder);
  return 1;
}

// Detaches the recorder, ends its stream and waits for the file to be completed. The preview
// continues meanwhile, since the wait happens outside the camera's lock.
int CameraRecordStop(VelkinGstCamera* camera, char* error, int error_size) {
  std::unique_ptr<Recorder> recorder;
  {
    std::lock_guard<std::mutex> g(camera->lock);
    recorder = std::move(camera->recorder);
  }
  if (!recorder) {
    SetError(error, error_size, "not recording");
    return 0;
  }
  std::string why = "nothing was recorded";
  bool ok = false;
  // Safe to read without the lock, as the recorder is no longer attached. With no picture
  // accepted, the wait is skipped and the call fails with the message above.
  if (recorder->pictures > 0) {
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(recorder->source, "end-of-stream", &flow);
    // mp4mux writes the file's index at the end of the stream.
    ok = recorder->watch.WaitForEnd(std::chrono::seconds(20), &why);
  }
  recorder.reset();  // closes the file
  if (!ok) SetError(error, error_size, why);
  return ok ? 1 : 0;
}

// Filled by position, so the order must match the fields of VelkinGstModule. PlayerFree and
// PlayerStop have the same signature, and swapping them would still compile.
const VelkinGstModule kModule = {kVelkinGstModuleVersion,
                                 Available,
                                 PlayerNew,
                                 PlayerFree,
                                 PlayerSetFile,
                                 PlayerSetLooping,
                                 PlayerPlay,
                                 PlayerStop,
                                 HasElements,
                                 H264Encoder,
                                 CameraStart,
                                 CameraFree,
                                 CameraStatus,
                                 CameraFrame,
                                 CameraPhoto,
                                 CameraRecordStart,
                                 CameraRecordStop};

}  // namespace

// C linkage and default visibility keep the symbol findable by its plain name when the module is
// loaded dynamically. The table is static and must not be freed.
extern "C" __attribute__((visibility("default"))) const VelkinGstModule* velkin_gstreamer_module(void) {
  return &kModule;
}
