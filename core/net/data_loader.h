// Data loaders: objects that fetch something over the network for another
// part of the core. XOBRA_CDataLoader is the notifier base with its
// caller-defined values, the notification record XOBRA_CLoaderEvent, the
// hook OnLoaderEvent and the run protocol (Start runs the loader once on a
// thread-pool thread and then destroys it). XOBRA_CSocketDataLoader adds the
// socket connection (second base), the URL and a copy of the proxy record.
//
// A loader is used by one thread at a time; a started loader belongs to its
// pool thread until it has destroyed itself. Notifications are delivered
// synchronously on the raising thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/proxy_info.h"
#include "core/net/socket_connection.h"
#include "core/runtime/concurrency/xobra_notifier.h"
#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CDataLoader;

// Event codes of loader notifications.
enum XOBRA_LoaderEventCode : std::int32_t {
  XOBRA_LOADER_EVENT_COMPLETED = 1,
  XOBRA_LOADER_EVENT_CONNECTED = 2,
  XOBRA_LOADER_EVENT_ERROR = 3,
  XOBRA_LOADER_EVENT_HEADERS = 4,
};

// One notification, built on the stack for the length of the hook call.
struct XOBRA_CLoaderEvent {
  std::int32_t loaderId = 0;
  std::int32_t code = 0;
  std::int32_t value = 0;
  std::int32_t result = 0;
  XOBRA_CReaderWriter data;
  std::uint16_t port = 0;
  XOBRA_CString address;
  XOBRA_CNotifier* listener = nullptr;
  XOBRA_CDataLoader* loader = nullptr;
  XOBRA_CString extra;
  std::int32_t state = 0;
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t status = 0;
  XOBRA_CString textA;
  XOBRA_CString textB;
};

class XOBRA_CDataLoader : public XOBRA_CNotifier {
 public:
  // The listener, when given, is added as a listener of this notifier.
  XOBRA_CDataLoader(std::int32_t eventsOnly, std::int32_t secondValue, std::int32_t loaderId, std::int32_t userValue,
                    XOBRA_CNotifier* listener);
  ~XOBRA_CDataLoader() override;

  // True; nothing here (the socket loader starts its thread).
  virtual bool Start() { return true; }
  // Clears the two state words, the events-only flag and the second value.
  virtual void Reset();
  virtual void Close() {}
  // Runs Run on a thread-pool thread and then destroys the loader; true
  // without waiting. The loader must be heap-allocated and untouched after.
  virtual bool StartThread();
  virtual int RaiseDataEvent(std::int32_t code, const XOBRA_CReaderWriter& data);
  virtual int RaiseValueEvent(std::int32_t code, std::int32_t value);
  virtual int RaiseEvent(std::int32_t code);
  // The hook; 0 here.
  virtual int OnLoaderEvent(XOBRA_CLoaderEvent& event);
  // TryBeforeConnect, ConnectStep, TryAfterConnect up to the first true.
  virtual bool Run();
  virtual bool TryBeforeConnect() { return false; }
  virtual bool ConnectStep() { return false; }
  virtual bool TryAfterConnect() { return false; }

  std::int32_t GetStatusWord() const { return m_status; }
  std::int32_t GetStateWord() const { return m_state2; }
  std::int32_t GetEventsOnly() const { return m_eventsOnly; }
  std::int32_t GetLoaderId() const { return m_loaderId; }
  std::int32_t GetUserValue() const { return m_userValue; }

 protected:
  XOBRA_CLoaderEvent MakeEvent(std::int32_t code) const;

  std::int32_t m_status = 0;
  XOBRA_CString m_textA;
  XOBRA_CString m_textB;
  std::int32_t m_state1 = 0;
  std::int32_t m_state2 = 0;
  std::int32_t m_eventsOnly = 0;
  std::int32_t m_secondValue = 0;
  std::int32_t m_loaderId = 0;
  std::int32_t m_userValue = 0;
  XOBRA_CNotifier* m_listener = nullptr;
  std::int32_t m_result = 0;
};

class XOBRA_CSocketDataLoader : public XOBRA_CDataLoader, public XOBRA_CSocketConnection {
 public:
  // Runs Reset, keeps the URL and the proxy copy, and sets the connection's
  // receive and send time-outs to 10000 ms.
  XOBRA_CSocketDataLoader(std::int32_t eventsOnly, std::int32_t secondValue, std::int32_t loaderId,
                          std::int32_t userValue, const XOBRA_CString& url, XOBRA_ProxyInfo proxy,
                          XOBRA_CNotifier* listener);
  ~XOBRA_CSocketDataLoader() override;

  static constexpr int kDefaultTimeoutMs = 10000;
  static constexpr int kConnectDirectTimeoutMs = 5000;
  static constexpr int kConnectProxyTimeoutMs = 2000;

  bool Start() override { return StartThread(); }
  // The loader's Reset (also what the connection's Reset answers): the
  // proxy record emptied (type 0) and the event handle forgotten.
  void Reset() override;
  // Closes the event handle when present.
  void Close() override;
  // ConnectTo with the proxy, the URL, 5000 ms direct, 2000 ms to the proxy
  // and the port memory; event 2 on success.
  bool ConnectStep() override;
  XOBRA_CString GetUrl() const { return m_url; }
  const XOBRA_ProxyInfo& GetProxy() const { return m_proxy; }

 protected:
  XOBRA_CString m_url;
  XOBRA_ProxyInfo m_proxy;
  XOBRA_EVENT m_event;
};
