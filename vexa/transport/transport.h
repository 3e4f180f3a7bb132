// The media transport of a call peer: a facade over a transport core (the ICE
// core, or the dump-replay core for debugging) carrying RTP and RTCP on up to
// four named channels ("audio_rtp", "audio_rtcp", "video_rtp",
// "video_rtcp"), passing candidate texts between the network and the call's
// signalling, and reporting channel states to the call peer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexa/transport/secret_mask.h"
#include "vexa/transport/stats/stat_enc.h"
#include "vexa/transport/transport_params.h"

namespace vexa::transport {

// The call peer's faces.
class IReceivePkt {
 public:
  virtual ~IReceivePkt() = default;
  virtual void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) = 0;
};

class ISendMsg {
 public:
  virtual ~ISendMsg() = default;
  virtual void SendMsg(const std::string& sender, const std::string& text, int flags) = 0;
};

// Notification data: the channel (codes 0 and 2), the is-video flag (4, 5)
// and the first time stamp (4).
struct Notification {
  std::string channel;
  bool isVideo = false;
  std::uint32_t firstTime = 0;
  // Code 0: the candidate types of the channel's current route's two ends
  // (empty before the first route).
  std::string localType;
  std::string remoteType;
  // Code 0: the protocol of the route's local candidate ("udp", "tcp",
  // "ssltcp"; empty before the first route).
  std::string protocol;
};

class IReceiveNtf {
 public:
  virtual ~IReceiveNtf() = default;
  virtual void ReceiveNtf(int code, const Notification& data) = 0;
};

// Notification codes.
inline constexpr int kNtfWritable = 0;
inline constexpr int kNtfReplayActive = 1;
inline constexpr int kNtfNotWritable = 2;
inline constexpr int kNtfReplayStarted = 4;
inline constexpr int kNtfReplayEnded = 5;

// What a core reports (each on the core's own threads).
class ICoreEvents {
 public:
  virtual ~ICoreEvents() = default;
  virtual void ChannelState(const std::string& channel, bool writable) = 0;
  virtual void ReplayActive(bool active) = 0;
  virtual void PacketReceived(const std::string& channel, const std::uint8_t* data, std::size_t length) = 0;
  // `channel` empty: the core has no such channel (any more).
  virtual void RouteChanged(const std::string& channel, bool writable, const std::string& localType,
                            const std::string& remoteType) = 0;
  virtual void ReplayEnded(bool isVideo) = 0;
  virtual void ReplayStarted(bool isVideo, std::uint32_t firstTime) = 0;
  // The protocol of the local candidate of the channel's new route; reported
  // just before RouteChanged.
  virtual void RouteProtocol(const std::string& /*channel*/, const std::string& /*protocol*/) {}
  // The two candidates of the channel's new route (for the statistics);
  // reported just before RouteChanged.
  virtual void RouteCandidates(const std::string& /*channel*/, const stats::StatCandidate& /*local*/,
                               const stats::StatCandidate& /*remote*/) {}
};

// Where a core records packets for an RTP dump: "out" before a send, "sent"
// after it (also after three failures on a writable channel), "in" on
// arrival. Called on the sending threads and the network thread.
class PacketRecorder {
 public:
  enum class Slot { In, Out, Sent };
  virtual ~PacketRecorder() = default;
  virtual void Record(Slot slot, const std::string& channel, const std::uint8_t* data, std::size_t length) = 0;
};

// The transport-core interface.
class IJTransport {
 public:
  virtual ~IJTransport() = default;
  virtual void ReceiveMsg(const std::string& text) = 0;
  virtual bool CreateChannel(const std::string& name) = 0;
  virtual void DestroyChannel(const std::string& name) = 0;
  virtual void SetMsgSink(ISendMsg* sink) = 0;
  virtual void Connect() = 0;
  virtual void ClearMsgSink() = 0;
  virtual int SendPkt(const std::uint8_t* data, std::size_t length, const std::string& channel) = 0;
  // Where the core's events go; set once, before any other call.
  virtual void SetEvents(ICoreEvents* events) = 0;

  // The dump recorder (none: nothing recorded); set before Connect.
  virtual void SetRecorder(std::shared_ptr<PacketRecorder> /*recorder*/) {}

  // Tests: the types of a channel's ports and remote candidates, and the
  // candidate types (local, remote) of its connections.
  struct ChannelProbe {
    std::vector<std::string> portTypes;
    std::vector<std::string> remoteTypes;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  virtual ChannelProbe ProbeForTest(const std::string& /*channel*/) { return {}; }
};

// The debug settings as the transport reads them: a key's text when present,
// a key's integer (or the default).
struct DebugLookup {
  std::function<std::optional<std::string>(const char* key)> text;
  std::function<std::int32_t(const char* key, std::int32_t def)> integer;
};

// Set-up operations take the gate exclusively and wait, without limit, for
// the packet paths (shared) to leave; a waiting set-up keeps new readers out.
class ReaderWriterGate {
 public:
  void LockShared();
  void UnlockShared();
  void Lock();
  void Unlock();

 private:
  std::mutex first_;
  std::mutex second_;
  std::condition_variable noReaders_;
  int readers_ = 0;
};

class JTransport final : private ICoreEvents {
 public:
  // `params` is updated in place from the debug settings.
  JTransport(const std::string& name, TransportParams& params, const DebugLookup& debug = DebugLookup());
  // Tests: over a given core.
  JTransport(TransportParams& params, const DebugLookup& debug, std::unique_ptr<IJTransport> core);
  ~JTransport() override;
  JTransport(const JTransport&) = delete;
  JTransport& operator=(const JTransport&) = delete;

  void SetNotifyTarget(IReceiveNtf* target);
  IJTransport* Core() { return core_.get(); }
  // Sets the core's message sink under the exclusive gate.
  void SetMsgSink(ISendMsg* sink);
  bool AddChannel(const std::string& name, IReceivePkt* receiver);
  void Connect();
  void Stop();
  void ReceiveMsg(const std::string& text);
  int SendPkt(const std::uint8_t* data, std::size_t length, const std::string& channel);

  // Tests: whether the core is the replay core.
  bool IsReplayCore() const { return replay_; }

  // The statistics stream (statMode 1): (type, bytes, length), re-emitted
  // from the statistics encoder on the statistics thread; the bytes are
  // valid during the call only. Connect before Connect().
  using StatSlot = std::function<void(stats::StatEnc::StatType, const char*, int)>;
  void ConnectStat(StatSlot slot);
  // The statistics hub's port (0: statistics off, or not listening yet).
  std::uint16_t StatPort() const;

 private:
  void ChannelState(const std::string& channel, bool writable) override;
  void ReplayActive(bool active) override;
  void PacketReceived(const std::string& channel, const std::uint8_t* data, std::size_t length) override;
  void RouteChanged(const std::string& channel, bool writable, const std::string& localType,
                    const std::string& remoteType) override;
  void ReplayEnded(bool isVideo) override;
  void ReplayStarted(bool isVideo, std::uint32_t firstTime) override;
  void RouteProtocol(const std::string& channel, const std::string& protocol) override;
  void RouteCandidates(const std::string& channel, const stats::StatCandidate& local,
                       const stats::StatCandidate& remote) override;
  void Watcher(const std::string& channel, bool sent, std::size_t length);
  void OnStat(stats::StatEnc::StatType type, const char* data, int length);
  std::vector<stats::ChannelRecord> StatChannels();
  void Notify(int code, const Notification& data);
  void Start(TransportParams& params, const DebugLookup& debug);

  ReaderWriterGate gate_;
  std::unique_ptr<IJTransport> core_;
  bool replay_ = false;
  std::mutex channelsLock_;
  std::map<std::string, IReceivePkt*> channels_;
  // Each channel's current route (local and remote candidate types).
  std::map<std::string, std::pair<std::string, std::string>> routes_;
  std::map<std::string, std::string> protocols_;  // under notifyLock_
  std::mutex notifyLock_;
  IReceiveNtf* notify_ = nullptr;
  std::shared_ptr<SecretMask> secrets_;
  std::unique_ptr<class LogFiles> logs_;

  // Statistics (statMode 1); the packet paths read only the flag, set
  // before any core exists.
  bool statsOn_ = false;
  struct ChannelStats;
  std::mutex statsLock_;
  std::map<std::string, std::shared_ptr<ChannelStats>> channelStats_;
  std::mutex statSlotsLock_;
  stats::Signal<stats::StatEnc::StatType, const char*, int> SignalStat;
  std::unique_ptr<class TransportInfo> info_;
};

// The debug settings' order of reading (construction step 2), exposed for
// tests: fills `params` from `debug`.
void ReadTransportDebugSettings(TransportParams& params, const DebugLookup& debug);

}  // namespace vexa::transport
