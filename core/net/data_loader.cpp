/*
 * Holds the common frame of the loaders: the values given at construction, the events made from
 * them, and a run on a pool thread. Run passes through three overridable steps and ends at the
 * first that returns true; the socket loader uses the middle one to connect. Each Raise method
 * gets an event from MakeEvent, adds its own payload where it has one, and passes it to
 * OnLoaderEvent on the calling thread.
 */
#include "core/net/data_loader.h"

#include "platform/threading/thread_pool.h"

XOBRA_CDataLoader::XOBRA_CDataLoader(std::int32_t eventsOnly, std::int32_t secondValue, std::int32_t loaderId,
                                     std::int32_t userValue, XOBRA_CNotifier* listener)
    : m_eventsOnly(eventsOnly),
      m_secondValue(secondValue),
      m_loaderId(loaderId),
      m_userValue(userValue),
      m_listener(listener) {
  if (listener) AddListener(listener);
}

XOBRA_CDataLoader::~XOBRA_CDataLoader() = default;

// The loader id, user value, listener, status and texts survive a Reset.
void XOBRA_CDataLoader::Reset() {
  m_state1 = 0;
  m_state2 = 0;
  m_eventsOnly = 0;
  m_secondValue = 0;
}

bool XOBRA_CDataLoader::StartThread() {
  XOBRA_CDataLoader* self = this;
  // The lambda holds a bare pointer and the pool thread may delete the loader before StartThread
  // returns, so nothing after this call may use a member.
  platform::threading::ThreadPool::RunAsync([self] {
    self->Run();
    delete self;
  });
  return true;
}

XOBRA_CLoaderEvent XOBRA_CDataLoader::MakeEvent(std::int32_t code) const {
  XOBRA_CLoaderEvent event;
  event.loaderId = m_loaderId;
  event.code = code;
  event.result = m_result;
  event.listener = m_listener;
  // The event carries a mutable loader pointer, hence the cast. For a started loader it is dead
  // once Run has ended, so a receiver must not keep it.
  event.loader = const_cast<XOBRA_CDataLoader*>(this);
  event.state = m_state2;
  event.status = m_status;
  event.textA = m_textA;
  event.textB = m_textB;
  return event;
}

int XOBRA_CDataLoader::RaiseDataEvent(std::int32_t code, const XOBRA_CReaderWriter& data) {
  XOBRA_CLoaderEvent event = MakeEvent(code);
  event.data = data;
  return OnLoaderEvent(event);
}

int XOBRA_CDataLoader::RaiseValueEvent(std::int32_t code, std::int32_t value) {
  XOBRA_CLoaderEvent event = MakeEvent(code);
  event.value = value;
  return OnLoaderEvent(event);
}

int XOBRA_CDataLoader::RaiseEvent(std::int32_t code) {
  XOBRA_CLoaderEvent event = MakeEvent(code);
  return OnLoaderEvent(event);
}

int XOBRA_CDataLoader::OnLoaderEvent(XOBRA_CLoaderEvent&) { return 0; }

// True means finished, not just success: when ConnectStep connects, TryAfterConnect is skipped,
// and it runs only after both earlier steps returned false.
bool XOBRA_CDataLoader::Run() { return TryBeforeConnect() || ConnectStep() || TryAfterConnect(); }

// ---- socket loader ----

XOBRA_CSocketDataLoader::XOBRA_CSocketDataLoader(std::int32_t eventsOnly, std::int32_t secondValue,
                                                 std::int32_t loaderId, std::int32_t userValue,
                                                 const XOBRA_CString& url, XOBRA_ProxyInfo proxy,
                                                 XOBRA_CNotifier* listener)
    : XOBRA_CDataLoader(eventsOnly, secondValue, loaderId, userValue, listener) {
  // Must come before the assignments below, since it empties the proxy record and zeroes the first
  // two values.
  XOBRA_CSocketDataLoader::Reset();
  // The base Reset cleared what the constructor was given.
  m_eventsOnly = eventsOnly;
  m_secondValue = secondValue;
  m_url = url;
  m_proxy = proxy;
  SetReceiveTimeout(kDefaultTimeoutMs);
  SetSendTimeout(kDefaultTimeoutMs);
}

XOBRA_CSocketDataLoader::~XOBRA_CSocketDataLoader() { m_event.reset(); }

void XOBRA_CSocketDataLoader::Reset() {
  XOBRA_CDataLoader::Reset();
  m_proxy = XOBRA_ProxyInfo();
  m_event.reset();
}

void XOBRA_CSocketDataLoader::Close() { m_event.reset(); }

bool XOBRA_CSocketDataLoader::ConnectStep() {
  // The last argument is skipPortMemory: false here, whereas the HTTP loader passes true.
  if (!ConnectTo(m_proxy, m_url, kConnectDirectTimeoutMs, kConnectProxyTimeoutMs, false)) return false;
  RaiseEvent(XOBRA_LOADER_EVENT_CONNECTED);
  return true;
}
