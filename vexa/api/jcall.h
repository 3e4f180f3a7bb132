// One peer of a call session with its network side: the peer's media
// transport, the routing of media packets between the transport and the
// voice and video engines, the channel states and routes, and the JSON
// signalling texts exchanged with the remote peer through the caller.
//
// Threads: the caller's (ProcessSignalling, the setters, StartConnectivity;
// under the session's lock), "voip_worker" (construction, media start and
// stop, messages 0 to 4), "voip_signal" (messages 5 to 8, which call the
// session's observer face), the transport's threads and the engines'.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/api/voip.h"
#include "vexa/call/base_call.h"
#include "vexa/system/message_thread.h"
#include "vexa/transport/transport.h"

namespace Json {
class Value;
}  // namespace Json

namespace voip {

class VoEWrap;
class ViEWrap;

// What a peer tells its session (on "voip_signal", one call at a time).
class IJCall_Observer {
 public:
  virtual void OnJCallState(const char* peer, int audio, int video) = 0;                // 0
  virtual void OnJCallInfo(const char* peer, const PeerInfo& info) = 0;                 // 1
  virtual int OnJCallSignal(const char* peer, const char* text) = 0;                    // 2
  virtual void OnJCallApp(const char* peer, int subtype, std::uint32_t name, const std::string& payload) = 0;  // 3
  virtual void OnJCallRoute(const char* peer, int audio, int video) = 0;                // 4
  virtual void OnJCallRemoteSending(const char* peer, bool audio, bool video) = 0;      // 5
  virtual ~IJCall_Observer() = default;                                                 // 6
};

// The data of messages 5 to 8 (made by the posting thread, deleted by the
// handler or by the queue when dropped).
struct PostMsg : talk_base::MessageData {
  std::string peer;
  std::string text;
  int audio = 0;
  int video = 0;
  PeerInfo info;
  std::uint8_t subtype = 0;
  std::uint32_t name = 0;
  std::string payload;
};

// Makes the peer's transport over its parameters (tests give one over a
// fake core); null when it cannot.
using JTransportMaker =
    std::function<std::unique_ptr<vexa::transport::JTransport>(vexa::transport::TransportParams& params)>;

// Bytes received over the last second, in a sliding window of 100 ms slots.
class ReceiveRateMeter {
 public:
  void Reset();
  void Add(std::size_t bytes, std::uint64_t nowMs);
  // Bytes per second over the window ending at `nowMs`.
  std::uint64_t Rate(std::uint64_t nowMs);

 private:
  void Advance(std::uint64_t nowMs);
  std::mutex lock_;
  std::uint64_t slots_[10] = {};
  std::uint64_t slotStart_ = 0;  // start of the newest slot (ms)
  bool started_ = false;
};

class JCall final : public BaseCall,
                    public vexa::transport::IReceiveNtf,
                    public vexa::transport::IReceivePkt,
                    public vexa::transport::ISendMsg,
                    public talk_base::MessageHandler {
 public:
  // Worker (0..4) and signaller (5..8) messages.
  enum : std::uint32_t {
    kMsgFlush = 0,
    kMsgRoutes = 1,
    kMsgSending = 2,
    kMsgPeerInfo = 3,
    kMsgHeartbeat = 4,
    kMsgSignal = 5,
    kMsgState = 6,
    kMsgInfo = 7,
    kMsgApp = 8,
  };

  // Timings (ms).
  static constexpr int kFlushDelayMs = 200;
  static constexpr int kRoutesDelayMs = 300;
  static constexpr int kHeartbeatMs = 30000;
  static constexpr std::uint64_t kRateReportMs = 5000;
  // State objects carrying the full content after a (re)start.
  static constexpr int kFullStateObjects = 31;
  // Received texts kept before the transport exists, and their bytes.
  static constexpr std::size_t kMaxQueuedTexts = 64;
  static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
  // A received text longer than this is refused unread.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024;

  static constexpr const char* kChannelNames[4] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};
  // The channel index of a name; -1 for a name not in the table.
  static int ChannelIndex(const std::string& name);

  JCall(IJCall_Observer* observer, talk_base::Thread* signaller, talk_base::Thread* worker, VoEWrap* voice,
        ViEWrap* video, int kind, const std::string& peer, DebugLookup debug = {},
        JTransportMaker makeTransport = {});
  ~JCall() override;

  // The setters (under the call lock): -3 for a peer without network (and
  // an empty server text), -4 once started, else 0.
  int SetStunServer(const char* server);
  int SetRelayServers(const char* servers, int flag, const std::uint8_t key[16]);
  int SetProxy(int type, const char* address, const char* user, const char* password);

  // One received signalling text.
  void ProcessSignalling(const char* text);
  // Releases a held peer.
  void StartConnectivity();
  // Stops the observer calls: queued ones are dropped and one that is running
  // is waited for (unless called from it). Called before the peer goes.
  void DetachObserver();

  // BaseCall
  int SendPacket(int streamKind, int channel, const void* data, std::size_t length) override;
  void OnApplicationData(int streamKind, int channel, std::uint8_t subType, std::uint32_t name,
                         const std::uint8_t* data, std::uint16_t length) override;
  int OnMediaStart(int hold) override;
  void OnMediaStop() override;
  void OnMediaStateChanged() override;

  // Transport faces.
  void ReceiveNtf(int code, const vexa::transport::Notification& data) override;
  void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) override;
  void SendMsg(const std::string& sender, const std::string& text, int flags) override;

  void OnMessage(talk_base::Message* msg) override;

  // The transport parameters (copied under the call lock).
  vexa::transport::TransportParams Params() const;
  void MediaStateReported(int* audio, int* video) const;

  // Tests.
  bool HoldForTest() const;
  std::size_t QueuedTextsForTest() const;
  bool ChannelEnabledForTest(int index) const;
  std::uint32_t RemoteCapsForTest() const;
  std::uint32_t RemoteStateForTest() const;
  int StateCountForTest() const;
  vexa::transport::JTransport* TransportForTest() { return transport_.get(); }

 private:
  struct Channel {
    bool enabled = false;
    bool connected = false;
    int route = 1;
  };

  std::uint32_t StateBits() const;
  void WriteState(Json::Value& object);
  void Merge(const Json::Value& object);
  void Flush();
  void Heartbeat();
  void Recompute();
  void ApplySending();
  void PublishInfo();
  void PostSignal(std::uint32_t id, std::unique_ptr<PostMsg> data);
  // Under the exclusive transport lock, with a transport: connects it and
  // hands it the queued texts.
  void ConnectQueuedLocked();
  void AddChannelLocked(int index);
  void ApplyRemoteCaps();

  IJCall_Observer* observer_;
  talk_base::Thread* signaller_;
  talk_base::Thread* worker_;
  VoEWrap* voice_;
  ViEWrap* video_;
  DebugLookup debug_;
  JTransportMaker makeTransport_;
  vexa::transport::TransportParams params_;

  // The transport. Making, starting, stopping and destroying it, adding
  // channels and handing it texts run under the set-up lock; the packet paths
  // take a reference under the pointer lock alone, so no lock of theirs is
  // ever waited for while the set-up lock calls into the transport.
  mutable std::mutex setupLock_;
  mutable std::mutex transportLock_;
  std::shared_ptr<vexa::transport::JTransport> transport_;
  std::shared_ptr<vexa::transport::JTransport> CurrentTransport() const;
  // Under the set-up lock: takes the transport out, stops it, waits for the
  // packet paths to let go of it and destroys it here.
  void DropTransportLocked();
  std::atomic<bool> hold_{false};
  std::deque<std::string> queued_;
  std::size_t queuedBytes_ = 0;

  mutable std::mutex pendingLock_;
  std::unique_ptr<Json::Value> pending_;  // never null

  // Channel, route and remote-peer state (under stateLock_).
  mutable std::mutex stateLock_;
  Channel channels_[4];
  int reportedAudio_ = 0;
  int reportedVideo_ = 0;
  bool infoKnown_ = false;
  int audioRoute_ = 1;
  int videoRoute_ = 1;
  std::string remoteClient_;
  std::string remoteLibrary_;
  std::uint32_t remoteCaps_ = 0;
  std::uint32_t remoteState_ = 0;
  bool remoteStateSeen_ = false;
  int stateCount_ = 0;
  bool encoderOption_ = false;

  // The media channels and the started flag as the packet paths read them:
  // those paths run on transport and engine threads that the media stop
  // waits for, so they never take the call lock.
  std::atomic<int> voiceChannel_{-1};
  std::atomic<int> videoChannel_{-1};
  std::atomic<bool> started_{false};
  // The send flags as the state objects read them (a transport text is
  // written on a transport thread).
  std::atomic<bool> audioSendBit_{false};
  std::atomic<bool> cameraBit_{false};

  ReceiveRateMeter meter_;
  std::mutex rateLock_;
  std::uint64_t lastRateReport_ = 0;

  // The observer calls on "voip_signal".
  std::mutex signalLock_;
  bool observerClosed_ = false;
  // Detached from inside one of its own observer calls: that call touches
  // the peer no more, and destruction must not wait for it.
  bool detachedOnSignaller_ = false;
};

}  // namespace voip
