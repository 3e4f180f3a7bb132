#include "platform/media/audio/pulse_endpoints.h"

#include "platform/core/exception.h"

#if VELKIN_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

namespace platform::media::audio {

#if VELKIN_HAVE_PULSE

namespace {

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
    default:
      return 32;
  }
}

}  // namespace

struct PulseEndpointRegistry::Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  ~Connection() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  static void OnState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0);
  }

  // Waits for an operation under the loop's lock; false when the context
  // failed meanwhile.
  bool Finish(pa_operation* op) {
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) break;
      pa_threaded_mainloop_wait(loop);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }
};

namespace {

struct ListQuery {
  pa_threaded_mainloop* loop;
  DeviceList list;
  DeviceClass kind;
};

template <class Info>
void AddInfo(ListQuery* q, const Info* info) {
  DeviceInformation d;
  d.kind = q->kind;
  d.id = info->name ? info->name : "";
  d.name = info->description ? info->description : d.id;
  d.isEnabled = true;
  d.formats.push_back(MakePcmFormat(info->sample_spec.rate, info->sample_spec.channels, BitsOf(info->sample_spec.format)));
  q->list.push_back(std::move(d));
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* q = static_cast<ListQuery*>(data);
  if (eol == 0 && info) AddInfo(q, info);
  if (eol != 0) pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<ListQuery*>(data);
  if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) AddInfo(q, info);
  if (eol != 0) pa_threaded_mainloop_signal(q->loop, 0);
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  std::string sink;
  std::string source;
};

void OnServer(pa_context*, const pa_server_info* info, void* data) {
  auto* q = static_cast<ServerQuery*>(data);
  if (info) {
    q->sink = info->default_sink_name ? info->default_sink_name : "";
    q->source = info->default_source_name ? info->default_source_name : "";
  }
  pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

std::shared_ptr<PulseEndpointRegistry> PulseEndpointRegistry::Connect(const std::string& server) {
  auto c = std::make_unique<Connection>();
  c->loop = pa_threaded_mainloop_new();
  if (!c->loop) return nullptr;
  c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "velkin");
  if (!c->context) return nullptr;
  pa_context_set_state_callback(c->context, &Connection::OnState, c.get());
  if (pa_context_connect(c->context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return nullptr;
  }
  if (pa_threaded_mainloop_start(c->loop) < 0) return nullptr;
  pa_threaded_mainloop_lock(c->loop);
  pa_context_state_t state;
  while ((state = pa_context_get_state(c->context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
    pa_threaded_mainloop_wait(c->loop);
  }
  pa_threaded_mainloop_unlock(c->loop);
  if (state != PA_CONTEXT_READY) return nullptr;
  return std::make_shared<PulseEndpointRegistry>(std::move(c));
}

PulseEndpointRegistry::PulseEndpointRegistry(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

PulseEndpointRegistry::~PulseEndpointRegistry() { StopCompletions(); }

DeviceList PulseEndpointRegistry::List(DeviceClass kind) {
  ListQuery q{connection_->loop, {}, kind};
  pa_threaded_mainloop_lock(connection_->loop);
  pa_operation* op = kind == DeviceClass::AudioRender
                         ? pa_context_get_sink_info_list(connection_->context, OnSink, &q)
                         : pa_context_get_source_info_list(connection_->context, OnSource, &q);
  const bool ok = connection_->Finish(op);
  pa_threaded_mainloop_unlock(connection_->loop);
  if (!ok) throw FailureException("the sound server did not answer the device list");
  return std::move(q.list);
}

std::string PulseEndpointRegistry::DefaultId(DeviceClass kind, AudioDeviceRole) {
  ServerQuery q{connection_->loop, {}, {}};
  pa_threaded_mainloop_lock(connection_->loop);
  const bool ok = connection_->Finish(pa_context_get_server_info(connection_->context, OnServer, &q));
  pa_threaded_mainloop_unlock(connection_->loop);
  if (!ok) throw FailureException("the sound server did not answer");
  const std::string id = kind == DeviceClass::AudioRender ? q.sink : q.source;
  if (id.empty()) return {};
  // A default that is not listed (a monitor as default source) is none.
  for (const DeviceInformation& d : List(kind)) {
    if (d.id == id) return id;
  }
  return {};
}

#else  // no libpulse

struct PulseEndpointRegistry::Connection {};

std::shared_ptr<PulseEndpointRegistry> PulseEndpointRegistry::Connect(const std::string&) { return nullptr; }
PulseEndpointRegistry::PulseEndpointRegistry(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
PulseEndpointRegistry::~PulseEndpointRegistry() { StopCompletions(); }
DeviceList PulseEndpointRegistry::List(DeviceClass) { return {}; }
std::string PulseEndpointRegistry::DefaultId(DeviceClass, AudioDeviceRole) { return {}; }

#endif

}  // namespace platform::media::audio
