// XOBRA_CVelkinIMConnectionThread: the connection of one Velkin session. It
// asks the balancer for the server's address, connects, sends the Hello,
// reads packets without pause (a 44-byte header, then exactly dlen bytes:
// each read takes whatever has arrived, and every whole packet in it is cut
// out and handed to the session on the root thread in one post, in order), writes the packets the
// session posts, keeps the connection alive with pings, switches the
// connection to TLS on the session's request and watches the network.
//
// Contract: the session creates it (CreateConnectionThread), starts and
// stops it through XOBRA_CCppThread, posts work only through a
// CVelkinIMThreadFunctionReceiver (GetThreadReceiver) or the logout request
// (RequestLogout), and hears back only through posted calls on the root
// queue, which run only while both the thread object and the session still
// exist. Every failure of the connection reaches the session once as
// OnConnectionError(kConnectionLost); the thread never retries.
//
// Threading: Connect, the loop, Send and Disconnect run on the thread;
// completion handlers of the socket operations and the network-status
// handler run on platform threads and only copy data, set events and post
// (the read's completion also cuts the bytes into packets, posting them
// straight to the root queue);
// the ping timer only posts a ping to the thread's queue, so a ping never
// overlaps another write. Writes are issued one at a time, each bounded by
// the request time-out (a peer that stops reading fails the connection
// instead of holding the thread). A body length
// above the options' bound is a connection failure, never an allocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/im/im_connection_thread.h"
#include "core/dwex/dwex_frame_reader.h"
#include "core/dwex/dwex_message.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/velkin/velkin_options.h"
#include "platform/core/event.h"
#include "platform/threading/async_operation.h"

class XOBRA_CVelkinIM;
class XOBRA_CIMLoginData;
class XOBRA_CSocketConnection;
class XOBRA_CVelkinIMConnectionThread;
namespace platform::threading {
class ThreadPoolTimer;
}

// Runs bound calls of the connection thread on that thread (its queue).
class CVelkinIMThreadFunctionReceiver {
 public:
  CVelkinIMThreadFunctionReceiver(XOBRA_CVelkinIMConnectionThread* thread, XOBRA_CMessageQueue* queue)
      : m_thread(thread), m_queue(queue) {}
  // Posts `call(thread)` to the thread's queue; false when it was not queued.
  template <typename F>
  bool Post(F call) {
    XOBRA_CVelkinIMConnectionThread* thread = m_thread;
    return m_queue->PostFunction([thread, call]() -> std::int32_t {
      call(*thread);
      return 0;
    });
  }

 private:
  XOBRA_CVelkinIMConnectionThread* m_thread;
  XOBRA_CMessageQueue* m_queue;
};

class XOBRA_CVelkinIMConnectionThread : public XOBRA_CIMConnectionThread {
 public:
  // The detail code of every connection failure.
  static constexpr std::int32_t kConnectionLost = 10001;

  XOBRA_CVelkinIMConnectionThread(XOBRA_CMessageQueue* rootQueue, std::weak_ptr<XOBRA_CVelkinIM> session,
                                  std::shared_ptr<XOBRA_CIMLoginData> login, std::int32_t status,
                                  std::int32_t reconnectDelay, XOBRA_VelkinOptions options);
  ~XOBRA_CVelkinIMConnectionThread() override;

  // Balancer, server connection and Hello; 0 on success, -1 on failure
  // (the failure is then already reported to the session).
  int Connect();
  // Stops the timer and the network watch, cancels every outstanding
  // operation and waits until each has ended.
  void Disconnect();
  // The logout request of the queue (id 0x1000): sends Logout.
  void Shutdown(XOBRA_CMessage* message) override;

  // Serialises one packet and queues it for writing (a flush is posted to
  // the thread's queue, so the packets queued meanwhile go out in the same
  // write); failures are reported as a lost connection. Connection thread
  // only.
  int Send(const std::shared_ptr<DwexMessage>& packet);
  // The keep-alive period in 100-ns units.
  void SetPingPeriod(std::int64_t period) { m_pingPeriod.store(period); }
  // Begins the TLS upgrade of the running connection.
  void StartTls();
  // The server refused the TLS switch: the connection stays plain and the
  // keep-alive pings may go out again.
  void OnTlsSwitchRefused() { m_tlsSwitchPending.store(false); }
  // A new receiver bound to this thread; the caller owns it.
  std::unique_ptr<CVelkinIMThreadFunctionReceiver> GetThreadReceiver();
  // Queues the logout request (run-at-stop mark) and remembers that a logout
  // is wanted, so it is sent even when the stop comes first. Any thread.
  void RequestLogout();

  std::int32_t GetStatusWire() const { return m_status; }
  std::uint32_t GetTlsSwitchSeq() const { return m_tlsSeq.load(); }

 protected:
  std::uint32_t Run() override;

 private:
  bool ConnectAndHello();
  // Starts one read of whatever bytes arrive (up to kReadBlock).
  void ReadSome();
  // On the read's completion: frames the bytes and posts every whole packet
  // to the root queue at once; then the thread reads on, unless the stream
  // failed or the TLS switch was answered.
  void OnBytes(const std::vector<std::uint8_t>& bytes);
  // Writes every queued packet in one write and waits for it (bounded).
  void Flush();
  // One root-queue post that hands `frames` to the session in order.
  void DeliverPackets(std::vector<DwexFrameReader::Frame> frames);
  void OnTlsResult(bool ok);
  void OnConnectionLost();
  void OnPingTimer();
  void SendLogoutOnce(bool stopping);
  // How long one write may take (the options' write time-out, by default
  // the request time-out).
  std::uint32_t WriteBoundMs() const;
  // Posts `call(thread)` to this thread's own queue.
  template <typename F>
  void PostSelf(F call) {
    m_selfReceiver.Post(std::move(call));
  }
  // Posts a session call to the root queue; it runs only while this thread
  // object and the session both exist.
  template <typename F>
  void PostSession(F call);

  std::shared_ptr<XOBRA_CIMLoginData> m_login;
  std::weak_ptr<XOBRA_CVelkinIM> m_velkin;
  XOBRA_CMessageQueue* m_root;
  XOBRA_VelkinOptions m_options;
  CVelkinIMThreadFunctionReceiver m_selfReceiver;
  platform::EventRegistrationToken m_networkToken{};
  bool m_networkRegistered = false;
  std::int32_t m_status;
  XOBRA_EVENT m_readIdle;
  XOBRA_EVENT m_writeIdle;
  XOBRA_EVENT m_tlsIdle;
  std::unique_ptr<XOBRA_CSocketConnection> m_socket;
  // Touched only by the read completion (one at a time).
  DwexFrameReader m_frames;
  std::vector<std::uint8_t> m_outgoing;
  bool m_flushQueued = false;
  std::atomic<std::int64_t> m_pingPeriod;
  std::atomic<std::int64_t> m_lastSend;
  std::atomic<std::uint32_t> m_tlsSeq{0};
  std::atomic<bool> m_tlsOutstanding{false};
  // From the TLS switch request until its answer: nothing but the handshake
  // may follow the request on the wire, so no ping goes out.
  std::atomic<bool> m_tlsSwitchPending{false};
  std::atomic<bool> m_pingQueued{false};
  std::atomic<bool> m_logoutWanted{false};
  bool m_logoutSent = false;
  bool m_lostReported = false;
  bool m_writeStalled = false;
  bool m_connected = false;
  platform::Ref<platform::threading::ThreadPoolTimer> m_pingTimer;
  platform::Ref<platform::AsyncOperation<std::vector<std::uint8_t>>> m_readOp;
  platform::Ref<platform::AsyncOperation<std::uint32_t>> m_writeOp;
  platform::Ref<platform::AsyncAction> m_tlsOp;
};
