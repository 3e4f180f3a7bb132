#include "platform/media/audio/pulse_endpoints.h"

#include <algorithm>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/module.h"
#include "platform/media/audio/file_audio_client.h"
#include "platform/threading/sync.h"

#if VELKIN_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

namespace platform::media::audio {

#if VELKIN_HAVE_PULSE

namespace {

// libpulse is opened when the first sound-server registry connects, not at
// the program's start: with its sound-file and codec libraries it is a
// dozen shared objects the program would otherwise map before its first
// frame. Without the library there is no sound server (Connect answers
// nullptr, as for a server that cannot be reached).
struct PulseFunctions {
  // Each type is taken from the libpulse header, so calls through the table are checked against
  // the real signatures. A new function needs a member here and a Bind line in PulseLibrary.
  decltype(&::pa_context_connect) context_connect;
  decltype(&::pa_context_disconnect) context_disconnect;
  decltype(&::pa_context_get_server_info) context_get_server_info;
  decltype(&::pa_context_get_sink_info_list) context_get_sink_info_list;
  decltype(&::pa_context_get_source_info_list) context_get_source_info_list;
  decltype(&::pa_context_get_state) context_get_state;
  decltype(&::pa_context_new) context_new;
  decltype(&::pa_context_set_state_callback) context_set_state_callback;
  decltype(&::pa_context_unref) context_unref;
  decltype(&::pa_operation_get_state) operation_get_state;
  decltype(&::pa_operation_unref) operation_unref;
  decltype(&::pa_sample_spec_valid) sample_spec_valid;
  decltype(&::pa_stream_connect_playback) stream_connect_playback;
  decltype(&::pa_stream_connect_record) stream_connect_record;
  decltype(&::pa_stream_cork) stream_cork;
  decltype(&::pa_stream_disconnect) stream_disconnect;
  decltype(&::pa_stream_drop) stream_drop;
  decltype(&::pa_stream_flush) stream_flush;
  decltype(&::pa_stream_get_state) stream_get_state;
  decltype(&::pa_stream_get_time) stream_get_time;
  decltype(&::pa_stream_new) stream_new;
  decltype(&::pa_stream_peek) stream_peek;
  decltype(&::pa_stream_readable_size) stream_readable_size;
  decltype(&::pa_stream_set_read_callback) stream_set_read_callback;
  decltype(&::pa_stream_set_state_callback) stream_set_state_callback;
  decltype(&::pa_stream_set_write_callback) stream_set_write_callback;
  decltype(&::pa_stream_unref) stream_unref;
  decltype(&::pa_stream_writable_size) stream_writable_size;
  decltype(&::pa_stream_write) stream_write;
  decltype(&::pa_threaded_mainloop_free) threaded_mainloop_free;
  decltype(&::pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
  decltype(&::pa_threaded_mainloop_lock) threaded_mainloop_lock;
  decltype(&::pa_threaded_mainloop_new) threaded_mainloop_new;
  decltype(&::pa_threaded_mainloop_signal) threaded_mainloop_signal;
  decltype(&::pa_threaded_mainloop_start) threaded_mainloop_start;
  decltype(&::pa_threaded_mainloop_stop) threaded_mainloop_stop;
  decltype(&::pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
  decltype(&::pa_threaded_mainloop_wait) threaded_mainloop_wait;
};

// The lambda runs once, on the first call, and its answer is kept for the life of the process. A
// failed open is remembered too, so later calls return null without trying again.
const PulseFunctions* PulseLibrary() {
  static const PulseFunctions* functions = []() -> const PulseFunctions* {
    platform::modules::SystemLibrary lib("libpulse.so.0");
    if (!lib.Opened()) return nullptr;
    // Static because the returned pointer must outlive the lambda.
    static PulseFunctions f;
    lib.Bind(f.context_connect, "pa_context_connect");
    lib.Bind(f.context_disconnect, "pa_context_disconnect");
    lib.Bind(f.context_get_server_info, "pa_context_get_server_info");
    lib.Bind(f.context_get_sink_info_list, "pa_context_get_sink_info_list");
    lib.Bind(f.context_get_source_info_list, "pa_context_get_source_info_list");
    lib.Bind(f.context_get_state, "pa_context_get_state");
    lib.Bind(f.context_new, "pa_context_new");
    lib.Bind(f.context_set_state_callback, "pa_context_set_state_callback");
    lib.Bind(f.context_unref, "pa_context_unref");
    lib.Bind(f.operation_get_state, "pa_operation_get_state");
    lib.Bind(f.operation_unref, "pa_operation_unref");
    lib.Bind(f.sample_spec_valid, "pa_sample_spec_valid");
    lib.Bind(f.stream_connect_playback, "pa_stream_connect_playback");
    lib.Bind(f.stream_connect_record, "pa_stream_connect_record");
    lib.Bind(f.stream_cork, "pa_stream_cork");
    lib.Bind(f.stream_disconnect, "pa_stream_disconnect");
    lib.Bind(f.stream_drop, "pa_stream_drop");
    lib.Bind(f.stream_flush, "pa_stream_flush");
    lib.Bind(f.stream_get_state, "pa_stream_get_state");
    lib.Bind(f.stream_get_time, "pa_stream_get_time");
    lib.Bind(f.stream_new, "pa_stream_new");
    lib.Bind(f.stream_peek, "pa_stream_peek");
    lib.Bind(f.stream_readable_size, "pa_stream_readable_size");
    lib.Bind(f.stream_set_read_callback, "pa_stream_set_read_callback");
    lib.Bind(f.stream_set_state_callback, "pa_stream_set_state_callback");
    lib.Bind(f.stream_set_write_callback, "pa_stream_set_write_callback");
    lib.Bind(f.stream_unref, "pa_stream_unref");
    lib.Bind(f.stream_writable_size, "pa_stream_writable_size");
    lib.Bind(f.stream_write, "pa_stream_write");
    lib.Bind(f.threaded_mainloop_free, "pa_threaded_mainloop_free");
    lib.Bind(f.threaded_mainloop_get_api, "pa_threaded_mainloop_get_api");
    lib.Bind(f.threaded_mainloop_lock, "pa_threaded_mainloop_lock");
    lib.Bind(f.threaded_mainloop_new, "pa_threaded_mainloop_new");
    lib.Bind(f.threaded_mainloop_signal, "pa_threaded_mainloop_signal");
    lib.Bind(f.threaded_mainloop_start, "pa_threaded_mainloop_start");
    lib.Bind(f.threaded_mainloop_stop, "pa_threaded_mainloop_stop");
    lib.Bind(f.threaded_mainloop_unlock, "pa_threaded_mainloop_unlock");
    lib.Bind(f.threaded_mainloop_wait, "pa_threaded_mainloop_wait");
    // One verdict for the whole table: callers get a table to use or null, and do not test single
    // functions.
    return lib.Bound() ? &f : nullptr;
  }();
  return functions;
}

// The functions, once a registry has connected (only a connected registry
// and its streams make calls).
const PulseFunctions& Pa() { return *PulseLibrary(); }

// Bits that one sample occupies in memory, used to describe a device's format in the endpoint
// list.
std::uint16_t BitsOf(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
      return 8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return 16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
      return 24;
    // Covers the 32-bit integer and float formats, and 24-bit samples stored in 32 bits.
    default:
      return 32;
  }
}

}  // namespace

// Owns the loop thread and the context. Callbacks are given its address, so it stays at one place
// on the heap while its ownership moves.
struct PulseEndpointRegistry::Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  // Also cleans up a half-built connection when Connect gives up early, hence the null tests. The
  // loop's lock must not be held here, since stopping waits for the loop's thread to end.
  ~Connection() {
    if (loop) Pa().threaded_mainloop_stop(loop);
    // With the thread stopped, no callback can run beside this teardown and no lock is needed.
    if (context) {
      Pa().context_disconnect(context);
      Pa().context_unref(context);
    }
    // Freed last: the context was made from this loop's API, and disconnecting it can still call
    // OnState, which signals the loop.
    if (loop) Pa().threaded_mainloop_free(loop);
  }

  // Wakes Connect while it waits for the context, and Finish when the context fails during an
  // operation.
  static void OnState(pa_context*, void* self) {
    Pa().threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0);
  }

  // Waits for an operation under the loop's lock; false when the context
  // failed meanwhile.
  bool Finish(pa_operation* op) {
    // A null operation means the request could not be started.
    if (op == nullptr) return false;
    // The state is tested again after every wake, because all streams and queries share the loop's
    // one signal and a wake may be meant for another waiter.
    while (Pa().operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(Pa().context_get_state(context))) break;
      Pa().threaded_mainloop_wait(loop);
    }
    // Read afresh, so a cancelled operation counts as a failure. The reference is dropped on both
    // outcomes.
    const bool done = Pa().operation_get_state(op) == PA_OPERATION_DONE;
    Pa().operation_unref(op);
    return done;
  }
};

namespace {

// Lives on the stack of List, which waits while OnSink or OnSource fills it on the loop's thread.
struct ListQuery {
  pa_threaded_mainloop* loop;
  DeviceList list;
  DeviceClass kind;
};

// A template because sink and source records are different types with the same field names. The
// strings are copied, since libpulse keeps the record only for the length of the callback.
template <class Info>
void AddInfo(ListQuery* q, const Info* info) {
  DeviceInformation d;
  d.kind = q->kind;
  d.id = info->name ? info->name : "";
  d.name = info->description ? info->description : d.id;
  d.isEnabled = true;
  // The one listed format is the device's own: a sink at 48000 Hz, 2 channels, S16LE gives 48000,
  // 2, 16, and a float sink gives 32 bits.
  d.formats.push_back(MakePcmFormat(info->sample_spec.rate, info->sample_spec.channels, BitsOf(info->sample_spec.format)));
  q->list.push_back(std::move(d));
}

// Called once per sink with eol 0, then a last time with eol non-zero and no record, for the end
// of the list or an error. Only that last call wakes the waiter.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* q = static_cast<ListQuery*>(data);
  if (eol == 0 && info) AddInfo(q, info);
  if (eol != 0) Pa().threaded_mainloop_signal(q->loop, 0);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<ListQuery*>(data);
  // A source that monitors a sink carries that sink's index. Those are left out, so only sources
  // that are not a playback loopback are listed as capture devices.
  if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) AddInfo(q, info);
  if (eol != 0) Pa().threaded_mainloop_signal(q->loop, 0);
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  std::string sink;
  std::string source;
};

// Without a record both names stay empty, which DefaultId reports as no default.
void OnServer(pa_context*, const pa_server_info* info, void* data) {
  auto* q = static_cast<ServerQuery*>(data);
  if (info) {
    q->sink = info->default_sink_name ? info->default_sink_name : "";
    q->source = info->default_source_name ? info->default_source_name : "";
  }
  Pa().threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

// Blocks until the server accepts or refuses the context; every failure returns null. Until the
// loop's thread starts nothing else touches the context, so the first steps take no lock.
std::shared_ptr<PulseEndpointRegistry> PulseEndpointRegistry::Connect(const std::string& server) {
  if (PulseLibrary() == nullptr) return nullptr;
  auto c = std::make_unique<Connection>();
  c->loop = Pa().threaded_mainloop_new();
  if (!c->loop) return nullptr;
  c->context = Pa().context_new(Pa().threaded_mainloop_get_api(c->loop), "velkin");
  if (!c->context) return nullptr;
  // Set before connecting so that no state change goes unseen. The address stays valid when
  // ownership later passes to the registry.
  Pa().context_set_state_callback(c->context, &Connection::OnState, c.get());
  // An empty server name becomes null, which lets libpulse pick its default server. The flag keeps
  // it from launching a server when none is running.
  if (Pa().context_connect(c->context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return nullptr;
  }
  if (Pa().threaded_mainloop_start(c->loop) < 0) return nullptr;
  Pa().threaded_mainloop_lock(c->loop);
  pa_context_state_t state;
  // The state is read before the first wait, because the context may have become ready, or failed,
  // between the start of the thread and the taking of the lock.
  while ((state = Pa().context_get_state(c->context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
    Pa().threaded_mainloop_wait(c->loop);
  }
  // Released before the return below, since on failure the Connection is destroyed there and stops
  // the loop.
  Pa().threaded_mainloop_unlock(c->loop);
  if (state != PA_CONTEXT_READY) return nullptr;
  return std::make_shared<PulseEndpointRegistry>(std::move(c));
}

PulseEndpointRegistry::PulseEndpointRegistry(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// The body runs before the members are destroyed, so connection_ is still held while
// StopCompletions works.
PulseEndpointRegistry::~PulseEndpointRegistry() { StopCompletions(); }

HRESULT PulseEndpointRegistry::MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT*,
                                               com::ComPtr<com::Unknown>* client) {
  // This makes the objects only; the server first hears of the stream in Initialize, so an
  // endpoint that has vanished is reported there.
  auto made = OpenStream(endpoint);
  if (!made) return com::E_FAIL;
  *client = made;
  return com::S_OK;
}

// The lock is held from the request to the end of Finish, which gives it up only while waiting, so
// the answer cannot arrive unnoticed.
DeviceList PulseEndpointRegistry::List(DeviceClass kind) {
  ListQuery q{connection_->loop, {}, kind};
  Pa().threaded_mainloop_lock(connection_->loop);
  pa_operation* op = kind == DeviceClass::AudioRender
                         ? Pa().context_get_sink_info_list(connection_->context, OnSink, &q)
                         : Pa().context_get_source_info_list(connection_->context, OnSource, &q);
  const bool ok = connection_->Finish(op);
  Pa().threaded_mainloop_unlock(connection_->loop);
  // Thrown after the unlock, as an exception in between would leave the loop locked.
  if (!ok) throw FailureException("the sound server did not answer the device list");
  return std::move(q.list);
}

// The server keeps one default per direction, so the role is ignored and both roles get the same
// endpoint.
std::string PulseEndpointRegistry::DefaultId(DeviceClass kind, AudioDeviceRole) {
  ServerQuery q{connection_->loop, {}, {}};
  Pa().threaded_mainloop_lock(connection_->loop);
  const bool ok = connection_->Finish(Pa().context_get_server_info(connection_->context, OnServer, &q));
  Pa().threaded_mainloop_unlock(connection_->loop);
  if (!ok) throw FailureException("the sound server did not answer");
  const std::string id = kind == DeviceClass::AudioRender ? q.sink : q.source;
  if (id.empty()) return {};
  // A default that is not listed (a monitor as default source) is none.
  for (const DeviceInformation& d : List(kind)) {
    if (d.id == id) return id;
  }
  return {};
}

// --- Streams ---

namespace {

// One playback or record stream. Every call on the stream holds the main
// loop's lock; the callbacks run on the main loop's thread with it held.
class PulseStream {
 public:
  PulseStream(std::shared_ptr<PulseEndpointRegistry::Connection> c, DeviceInformation endpoint)
      : c_(std::move(c)), endpoint_(std::move(endpoint)) {}
  // The lock is released in the body, before c_ is dropped: this may be the last owner of the
  // Connection, whose destructor stops the loop.
  ~PulseStream() {
    Pa().threaded_mainloop_lock(c_->loop);
    Close();
    Pa().threaded_mainloop_unlock(c_->loop);
  }

  bool IsCapture() const { return endpoint_.kind == DeviceClass::AudioCapture; }

  // Connects the stream and waits until the server has accepted or refused it. It succeeds once
  // per object; after a failure Close has cleared stream_, so it may be called again.
  HRESULT Initialize(const WaveFormat& f, REFERENCE_TIME duration) {
    Locked lock(c_->loop);
    if (stream_ != nullptr) return AUDCLNT_E_ALREADY_INITIALIZED;
    // PulseAudioClient has already limited the format to 16 bits and at most 8 channels, so the
    // channel count fits the narrow field.
    pa_sample_spec spec{PA_SAMPLE_S16LE, f.samplesPerSec, static_cast<std::uint8_t>(f.channels)};
    if (!Pa().sample_spec_valid(&spec)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    format_ = f;
    // Frames in 10 ms: 480 at 48000 Hz.
    const std::uint32_t period = f.samplesPerSec / 100;
    // Duration counts units of 100 ns, ten million to the second. At 48000 Hz, 200000 units (20
    // ms) give 960 frames; a duration of 0 gives 0 and is raised to two periods, again 960.
    const std::uint64_t asked = std::uint64_t(duration) * f.samplesPerSec / 10'000'000;
    bufferFrames_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(asked, 2ull * period));
    stream_ = Pa().stream_new(c_->context, "velkin call audio", &spec, nullptr);
    if (stream_ == nullptr) return com::E_FAIL;
    Pa().stream_set_state_callback(stream_, &PulseStream::OnState, this);
    Pa().stream_set_write_callback(stream_, &PulseStream::OnRequest, this);
    Pa().stream_set_read_callback(stream_, &PulseStream::OnRequest, this);
    // Sizes are in bytes, and -1 leaves a value to the server. Playback uses tlength, prebuf and
    // minreq, recording uses fragsize, so one structure serves both. For 960 stereo frames tlength
    // is 3840 and a period is 1920.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bufferFrames_ * f.blockAlign;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = period * f.blockAlign;
    attr.fragsize = period * f.blockAlign;
    // The stream starts corked, so no sound flows before Start. The timing flags keep the clock
    // data updated and interpolated, which Position relies on.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    const int rc = IsCapture() ? Pa().stream_connect_record(stream_, endpoint_.id.c_str(), &attr, flags)
                               : Pa().stream_connect_playback(stream_, endpoint_.id.c_str(), &attr, flags, nullptr,
                                                            nullptr);
    // Starting from FAILED lets a refused connect call take the same way out as a stream that
    // fails later.
    pa_stream_state_t state = PA_STREAM_FAILED;
    if (rc == 0) {
      while ((state = Pa().stream_get_state(stream_)) == PA_STREAM_CREATING) Pa().threaded_mainloop_wait(c_->loop);
    }
    if (state != PA_STREAM_READY) {
      Close();
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return com::S_OK;
  }

  // The caller must hold the lock. It tells a stream that was never initialized from one that has
  // been lost, for instance because the server went away.
  HRESULT Check() const {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    return Pa().stream_get_state(stream_) == PA_STREAM_READY ? com::S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }

  HRESULT BufferSize(std::uint32_t* frames) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    *frames = bufferFrames_;
    return com::S_OK;
  }

  // Render: frames queued and not yet played (the buffer less what may be
  // written); capture: frames waiting to be read.
  HRESULT Padding(std::uint32_t* frames) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    if (IsCapture()) {
      *frames = static_cast<std::uint32_t>(Pa().stream_readable_size(stream_) / format_.blockAlign);
    } else {
      // The server may ask for more than the buffer holds, so the value is capped to keep the
      // unsigned subtraction from wrapping. With 960 frames, 480 writable gives a padding of 480,
      // and 1200 writable gives 0.
      const std::size_t writable = Pa().stream_writable_size(stream_) / format_.blockAlign;
      *frames = bufferFrames_ - static_cast<std::uint32_t>(std::min<std::size_t>(writable, bufferFrames_));
    }
    return com::S_OK;
  }

  // Returns only after the operation has ended, so Start and Stop block for a round trip to the
  // server.
  HRESULT Cork(bool cork) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    return Finish(Pa().stream_cork(stream_, cork ? 1 : 0, &PulseStream::OnDone, this)) ? com::S_OK : com::E_FAIL;
  }

  HRESULT Flush() {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    // The caller still holds a pointer into the stream's own buffer, so it must release the packet
    // first.
    if (peeked_) return com::MakeHresult(0x88890007);  // a packet is out
    return Finish(Pa().stream_flush(stream_, &PulseStream::OnDone, this)) ? com::S_OK : com::E_FAIL;
  }

  // Locked because OnRequest reads event_ on the loop's thread. The event is borrowed: it must
  // live until it is replaced or the stream is destroyed.
  void SetEvent(sync::Event* event) {
    Locked lock(c_->loop);
    event_ = event;
  }

  HRESULT RenderBuffer(std::uint32_t frames, std::uint8_t** data) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    // The caller writes into this buffer, not into the server's memory. Another call refills it
    // with zeros and may move it, so the earlier pointer must not be used any more.
    scratch_.assign(std::size_t(frames) * format_.blockAlign, 0);
    pending_ = frames;
    *data = scratch_.data();
    return com::S_OK;
  }

  HRESULT RenderRelease(std::uint32_t frames, std::uint32_t flags) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    // Fewer frames than asked for may be released, never more: after a request for 480, 400 are
    // written and 481 are refused. A refusal leaves pending_ as it was, so the caller can try
    // again.
    if (frames > pending_) return com::E_INVALIDARG;
    pending_ = 0;
    if (frames == 0) return com::S_OK;
    const std::size_t bytes = std::size_t(frames) * format_.blockAlign;
    // The caller need not have cleared the buffer, so whatever it wrote is overwritten.
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::fill_n(scratch_.begin(), bytes, 0);
    // With no free callback libpulse copies the data, so scratch_ can be reused at once. Offset 0
    // with the relative seek appends after the last write.
    return Pa().stream_write(stream_, scratch_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0 ? com::S_OK
                                                                                               : com::E_FAIL;
  }

  HRESULT CaptureBuffer(std::uint8_t** data, std::uint32_t* frames, std::uint32_t* flags, std::uint64_t* device,
                        std::uint64_t* qpc) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    const void* bytes = nullptr;
    std::size_t n = 0;
    // Peeking does not consume: the packet stays at the front of the stream until CaptureRelease
    // drops it.
    if (Pa().stream_peek(stream_, &bytes, &n) < 0) return com::E_FAIL;
    if (n == 0) {
      *data = nullptr;
      *frames = 0;
      *flags = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    peeked_ = true;
    // A hole in the stream is a silent packet.
    *flags = bytes == nullptr ? AUDCLNT_BUFFERFLAGS_SILENT : 0;
    *data = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
    *frames = static_cast<std::uint32_t>(n / format_.blockAlign);
    // The count of frames released so far, which is the position of this packet's first frame. The
    // time below is that of this call, not of the recording.
    if (device != nullptr) *device = framesRead_;
    if (qpc != nullptr) *qpc = static_cast<std::uint64_t>(PerformanceCounter());
    return com::S_OK;
  }

  HRESULT CaptureRelease(std::uint32_t frames) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    if (!peeked_) return com::MakeHresult(0x88890007);
    // Releasing 0 frames keeps the packet out, so the next CaptureBuffer returns it again.
    if (frames == 0) return com::S_OK;
    peeked_ = false;
    // The drop removes the whole packet, so the caller must pass the frame count it was given for
    // framesRead_ to stay in step.
    framesRead_ += frames;
    return Pa().stream_drop(stream_) == 0 ? com::S_OK : com::E_FAIL;
  }

  HRESULT Position(std::uint64_t* position) {
    Locked lock(c_->loop);
    if (HRESULT hr = Check(); hr != com::S_OK) return hr;
    pa_usec_t usec = 0;
    // Microseconds become frames: 500000 at 48000 Hz is 24000.
    if (Pa().stream_get_time(stream_, &usec) < 0) usec = 0;  // no timing yet: the start
    *position = usec * format_.samplesPerSec / 1'000'000;
    return com::S_OK;
  }

  // Takes no lock: a PulseClock is handed out only after Initialize has succeeded, and format_
  // does not change after that.
  std::uint32_t Rate() const { return format_.samplesPerSec; }

 private:
  // Holds the loop's lock for a scope, early returns included. Callbacks must not use it: they
  // already run with the lock held, and libpulse forbids taking it on the loop's thread.
  struct Locked {
    explicit Locked(pa_threaded_mainloop* l) : loop(l) { Pa().threaded_mainloop_lock(loop); }
    ~Locked() { Pa().threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  static void OnState(pa_stream*, void* self) { Pa().threaded_mainloop_signal(static_cast<PulseStream*>(self)->c_->loop, 0); }
  // Serves both directions: the server wants more data, or has delivered some. It sets the
  // client's event, if there is one, and leaves the reading or writing to the client's thread.
  static void OnRequest(pa_stream*, std::size_t, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    if (s->event_ != nullptr) s->event_->Set();
  }
  static void OnDone(pa_stream*, int, void* self) { Pa().threaded_mainloop_signal(static_cast<PulseStream*>(self)->c_->loop, 0); }

  bool Finish(pa_operation* op) { return c_->Finish(op); }

  // Needs the lock. The callbacks are removed first, because disconnecting changes the stream's
  // state and would otherwise call into an object that may be in its destructor.
  void Close() {
    if (stream_ == nullptr) return;
    Pa().stream_set_state_callback(stream_, nullptr, nullptr);
    Pa().stream_set_write_callback(stream_, nullptr, nullptr);
    Pa().stream_set_read_callback(stream_, nullptr, nullptr);
    Pa().stream_disconnect(stream_);
    Pa().stream_unref(stream_);
    stream_ = nullptr;
  }

  // Keeps the loop and the context alive for as long as the stream exists.
  std::shared_ptr<PulseEndpointRegistry::Connection> c_;
  const DeviceInformation endpoint_;
  pa_stream* stream_ = nullptr;
  WaveFormat format_;
  std::uint32_t bufferFrames_ = 0;
  sync::Event* event_ = nullptr;
  std::vector<std::uint8_t> scratch_;
  // Frames handed out by RenderBuffer and not yet released; the upper limit for RenderRelease.
  std::uint32_t pending_ = 0;
  // True between a CaptureBuffer that returned a packet and its release. Flush and CaptureRelease
  // depend on it.
  bool peeked_ = false;
  std::uint64_t framesRead_ = 0;
};

// Holds the stream itself, so it goes on working after the audio client that made it is released.
class PulseRenderClient final : public IAudioRenderClient {
 public:
  explicit PulseRenderClient(std::shared_ptr<PulseStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioRenderClient>(this, iid, IID_IAudioRenderClient, out);
  }
  HRESULT GetBuffer(std::uint32_t frames, std::uint8_t** data) override {
    return data == nullptr ? com::E_POINTER : s_->RenderBuffer(frames, data);
  }
  HRESULT ReleaseBuffer(std::uint32_t frames, std::uint32_t flags) override { return s_->RenderRelease(frames, flags); }

 private:
  std::shared_ptr<PulseStream> s_;
};

class PulseCaptureClient final : public IAudioCaptureClient {
 public:
  explicit PulseCaptureClient(std::shared_ptr<PulseStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioCaptureClient>(this, iid, IID_IAudioCaptureClient, out);
  }
  HRESULT GetBuffer(std::uint8_t** data, std::uint32_t* frames, std::uint32_t* flags, std::uint64_t* device,
                    std::uint64_t* qpc) override {
    // The position and time pointers are optional; CaptureBuffer tests them for null.
    if (data == nullptr || frames == nullptr || flags == nullptr) return com::E_POINTER;
    return s_->CaptureBuffer(data, frames, flags, device, qpc);
  }
  HRESULT ReleaseBuffer(std::uint32_t frames) override { return s_->CaptureRelease(frames); }
  HRESULT GetNextPacketSize(std::uint32_t* frames) override {
    return frames == nullptr ? com::E_POINTER : s_->Padding(frames);
  }

 private:
  std::shared_ptr<PulseStream> s_;
};

// Position is in frames and the frequency is the sample rate, so their quotient is seconds: 24000
// at 48000 is half a second.
class PulseClock final : public IAudioClock {
 public:
  explicit PulseClock(std::shared_ptr<PulseStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioClock>(this, iid, IID_IAudioClock, out);
  }
  HRESULT GetFrequency(std::uint64_t* frequency) override {
    if (frequency == nullptr) return com::E_POINTER;
    *frequency = s_->Rate();
    return com::S_OK;
  }
  HRESULT GetPosition(std::uint64_t* position, std::uint64_t* qpc) override {
    if (position == nullptr) return com::E_POINTER;
    if (qpc != nullptr) *qpc = static_cast<std::uint64_t>(PerformanceCounter());
    return s_->Position(position);
  }

 private:
  std::shared_ptr<PulseStream> s_;
};

// The face of one endpoint: it validates arguments, and all stream state lives in the PulseStream
// it shares with the objects from GetService.
class PulseAudioClient final : public IAudioClient {
 public:
  explicit PulseAudioClient(std::shared_ptr<PulseStream> s, DeviceInformation endpoint)
      : s_(std::move(s)), endpoint_(std::move(endpoint)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioClient>(this, iid, IID_IAudioClient, out);
  }
  HRESULT Initialize(std::uint32_t shareMode, std::uint32_t, REFERENCE_TIME duration, REFERENCE_TIME,
                     const WaveFormat* format, const GUID*) override {
    if (format == nullptr) return com::E_POINTER;
    if (shareMode != AUDCLNT_SHAREMODE_SHARED || !Supported(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // At most two seconds in units of 100 ns. Negative values must stop here, because PulseStream
    // converts the duration to an unsigned number.
    if (duration < 0 || duration > 20'000'000) return com::E_INVALIDARG;
    return s_->Initialize(*format, duration);
  }
  HRESULT GetBufferSize(std::uint32_t* frames) override {
    return frames == nullptr ? com::E_POINTER : s_->BufferSize(frames);
  }
  HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
    if (latency == nullptr) return com::E_POINTER;
    *latency = kDevicePeriod;
    return com::S_OK;
  }
  HRESULT GetCurrentPadding(std::uint32_t* frames) override {
    return frames == nullptr ? com::E_POINTER : s_->Padding(frames);
  }
  // The server converts any 16-bit PCM format to its device's.
  HRESULT IsFormatSupported(std::uint32_t shareMode, const WaveFormat* format, WaveFormat* closest) override {
    if (format == nullptr) return com::E_POINTER;
    if (shareMode == AUDCLNT_SHAREMODE_SHARED && Supported(*format)) return com::S_OK;
    // Suggests the device's rate and channels at 16 bits: a device listed as 48000 Hz, 2 channels,
    // 32 bits yields 48000, 2, 16.
    if (closest != nullptr && !endpoint_.formats.empty()) {
      *closest = MakePcmFormat(endpoint_.formats.front().samplesPerSec, endpoint_.formats.front().channels, 16);
      return com::S_FALSE;
    }
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT GetMixFormat(WaveFormat* format) override {
    if (format == nullptr) return com::E_POINTER;
    if (endpoint_.formats.empty()) return com::E_FAIL;
    *format = endpoint_.formats.front();
    return com::S_OK;
  }
  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    // Either pointer may be null, but not both.
    if (defaultPeriod == nullptr && minimumPeriod == nullptr) return com::E_POINTER;
    if (defaultPeriod != nullptr) *defaultPeriod = kDevicePeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kDevicePeriod;
    return com::S_OK;
  }
  HRESULT Start() override { return s_->Cork(false); }
  // Corking pauses the stream and keeps what is queued; Reset is what discards it.
  HRESULT Stop() override { return s_->Cork(true); }
  HRESULT Reset() override { return s_->Flush(); }
  HRESULT SetEventHandle(void* event) override {
    if (event == nullptr) return com::E_INVALIDARG;
    // The pointer must be a sync::Event, as the cast cannot check it. It may be set before or
    // after Initialize.
    s_->SetEvent(static_cast<sync::Event*>(event));
    return com::S_OK;
  }
  HRESULT GetService(const GUID& iid, void** out) override {
    if (out == nullptr) return com::E_POINTER;
    *out = nullptr;
    std::uint32_t frames = 0;
    // Asked only for its result: it fails unless the stream is initialized and ready, so no
    // service is handed out before that. The frame count is not used.
    if (HRESULT hr = s_->BufferSize(&frames); hr != com::S_OK) return hr;
    // The direction must match: a render client on a capture endpoint ends in E_NOINTERFACE. The
    // clock serves both.
    if (iid == IID_IAudioRenderClient && !s_->IsCapture()) {
      return com::MakeCom<PulseRenderClient>(s_)->QueryInterface(iid, out);
    }
    if (iid == IID_IAudioCaptureClient && s_->IsCapture()) {
      return com::MakeCom<PulseCaptureClient>(s_)->QueryInterface(iid, out);
    }
    if (iid == IID_IAudioClock) return com::MakeCom<PulseClock>(s_)->QueryInterface(iid, out);
    return com::E_NOINTERFACE;
  }

 private:
  // Requires blockAlign to be two bytes per channel, 4 for stereo. It is therefore never 0, which
  // the divisions in PulseStream rely on.
  static bool Supported(const WaveFormat& f) {
    return f.formatTag == 1 && f.bitsPerSample == 16 && f.channels >= 1 && f.channels <= 8 &&
           f.samplesPerSec >= 8000 && f.samplesPerSec <= 192000 && f.blockAlign == f.channels * 2;
  }

  std::shared_ptr<PulseStream> s_;
  const DeviceInformation endpoint_;
};

}  // namespace

// Stream and client each keep their own copy of the endpoint, so the caller's may go away.
com::ComPtr<IAudioClient> PulseEndpointRegistry::OpenStream(const DeviceInformation& endpoint) {
  if (!connection_) return nullptr;
  return com::MakeCom<PulseAudioClient>(std::make_shared<PulseStream>(connection_, endpoint), endpoint);
}

#else  // no libpulse

struct PulseEndpointRegistry::Connection {};

// Null, the same answer as for a server that cannot be reached, so callers need no separate case
// for this build.
std::shared_ptr<PulseEndpointRegistry> PulseEndpointRegistry::Connect(const std::string&) { return nullptr; }
PulseEndpointRegistry::PulseEndpointRegistry(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
PulseEndpointRegistry::~PulseEndpointRegistry() { StopCompletions(); }
HRESULT PulseEndpointRegistry::MakeAudioClient(const DeviceInformation&, const com::PROPVARIANT*,
                                               com::ComPtr<com::Unknown>*) {
  return com::E_NOINTERFACE;
}
com::ComPtr<IAudioClient> PulseEndpointRegistry::OpenStream(const DeviceInformation&) { return nullptr; }
// Empty answers, not exceptions: there is no server here that could fail to reply.
DeviceList PulseEndpointRegistry::List(DeviceClass) { return {}; }
std::string PulseEndpointRegistry::DefaultId(DeviceClass, AudioDeviceRole) { return {}; }

#endif

}  // namespace platform::media::audio
