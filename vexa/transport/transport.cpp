/*
 * Puts one interface over the core that does the network or replay work, and guards it with a
 * reader-writer gate: packets and incoming texts enter shared, set-up enters alone. SendPkt hands
 * packets to the core; the core's events come back through the private overrides, which pass
 * packets to a channel's receiver and turn state changes into notifications. The last route and
 * protocol of a channel are remembered for later state reports. The gate may be entered while
 * channelsLock_ is held, so channelsLock_ must not be taken inside the gate.
 */
#include "vexa/transport/transport.h"

#include "vexa/transport/ice_core.h"
#include "vexa/transport/ice_log.h"
#include "vexa/transport/replay_core.h"
#include "vexa/transport/rtp_dump.h"
#include "vexa/transport/transport_info.h"

namespace vexa::transport {

// A writer holds first_ for its whole stay, so new readers stop here. A thread already inside must
// not enter again: with a writer waiting, it would block on first_ while the writer waits for it
// to leave.
void ReaderWriterGate::LockShared() {
  std::lock_guard<std::mutex> a(first_);
  std::lock_guard<std::mutex> b(second_);
  ++readers_;
}

// Takes second_ alone: a waiting writer holds first_, so asking for that too would keep the last
// reader from leaving.
void ReaderWriterGate::UnlockShared() {
  std::lock_guard<std::mutex> b(second_);
  if (--readers_ == 0) noReaders_.notify_all();
}

// Returns with first_ locked and second_ released. Holding first_ keeps readers and other writers
// out until Unlock, which must come from the same thread.
void ReaderWriterGate::Lock() {
  first_.lock();
  std::unique_lock<std::mutex> b(second_);
  noReaders_.wait(b, [this] { return readers_ == 0; });
}

void ReaderWriterGate::Unlock() { first_.unlock(); }

namespace {

class Exclusive {
 public:
  explicit Exclusive(ReaderWriterGate& g) : g_(g) { g_.Lock(); }
  ~Exclusive() { g_.Unlock(); }

 private:
  ReaderWriterGate& g_;
};

class Shared {
 public:
  explicit Shared(ReaderWriterGate& g) : g_(g) { g_.LockShared(); }
  ~Shared() { g_.UnlockShared(); }

 private:
  ReaderWriterGate& g_;
};

}  // namespace

// Text keys replace a value whenever the lookup has them, but a mode is looked up only while it is
// -1, so a caller's explicit mode wins. The dump mode is settled before the file names because it
// selects them: -1 with a debug value of 1 becomes 1 and reads the six write names into dumpFiles
// 0 to 5.
void ReadTransportDebugSettings(TransportParams& params, const DebugLookup& debug) {
  auto text = [&](const char* key, std::string* into) {
    if (!debug.text) return;
    if (std::optional<std::string> v = debug.text(key)) *into = *v;
  };
  auto integer = [&](const char* key, std::int32_t def) { return debug.integer ? debug.integer(key, def) : def; };
  text("logPath", &params.logPath);
  text("logPref", &params.logPref);
  text("rtpDumpPath", &params.rtpDumpPath);
  if (params.rtpDumpMode == -1) params.rtpDumpMode = integer("rtpDumpMode", 0);
  if (params.rtpDumpMode == 2) {
    text("rtpReadAudio", &params.dumpFiles[0]);
    text("rtpReadVideo", &params.dumpFiles[1]);
  } else if (params.rtpDumpMode == 1) {
    static constexpr const char* kWrite[6] = {"rtpWriteAudioIn",  "rtpWriteAudioOut", "rtpWriteAudioSent",
                                              "rtpWriteVideoIn",  "rtpWriteVideoOut", "rtpWriteVideoSent"};
    for (int i = 0; i < 6; ++i) text(kWrite[i], &params.dumpFiles[static_cast<std::size_t>(i)]);
  }
  if (params.logMode == -1) params.logMode = integer("logMode", 0);
  if (params.statMode == -1) params.statMode = integer("statMode", 0);
}

JTransport::JTransport(TransportParams& params, const DebugLookup& debug, std::unique_ptr<IJTransport> core)
    : secrets_(std::make_shared<SecretMask>()) {
  Start(params, debug);
  core_ = std::move(core);
  core_->SetEvents(this);
}

JTransport::JTransport(const std::string& name, TransportParams& params, const DebugLookup& debug)
    : secrets_(std::make_shared<SecretMask>()) {
  // Start must run first: it settles the modes in params, fills the mask that the core receives
  // and sets the flag that the packet paths read without a lock.
  Start(params, debug);
  if (replay_) {
    core_ = std::make_unique<JTransportFromFile>(name, params);
  } else {
    core_ = MakeIceCore(name, params, secrets_);
    if (params.rtpDumpMode == 1) core_->SetRecorder(std::make_shared<RtpDumpRecorder>(RtpDumpRecorder::FileNames(params)));
  }
  core_->SetEvents(this);
}

void JTransport::Start(TransportParams& params, const DebugLookup& debug) {
  ReadTransportDebugSettings(params, debug);
  secrets_->Add(params.proxyPassword);
  secrets_->Add(params.settings.relayPassword);
  secrets_->Add(params.settings.pstnRtpPassword);
  secrets_->Add(params.settings.pstnRtcpPassword);
  secrets_->Add(params.settings.pstnRtpUser);
  secrets_->Add(params.settings.pstnRtcpUser);
  if (params.logMode == 1) logs_ = std::make_unique<LogFiles>(params.logPath, params.logPref, secrets_);
  // Only mode 2 takes read file names from the debug settings, but modes 2, 3 and 4 all select the
  // replay core.
  replay_ = params.rtpDumpMode >= 2 && params.rtpDumpMode <= 4;
  statsOn_ = params.statMode == 1;
  if (statsOn_) {
    info_ = std::make_unique<TransportInfo>(
        [this] { return StatChannels(); }, params.settings.statPort,
        [this](stats::StatEnc::StatType type, const char* data, int length) { OnStat(type, data, length); });
  }
}

// Held by shared_ptr so that a user can copy the pointer under statsLock_ and work with the rate
// watchers after releasing it.
struct JTransport::ChannelStats {
  RateWatcher sent;
  RateWatcher received;
  stats::StatCandidate local;   // under statsLock_
  stats::StatCandidate remote;  // under statsLock_
};

void JTransport::Watcher(const std::string& channel, bool sent, std::size_t length) {
  std::shared_ptr<ChannelStats> s;
  {
    std::lock_guard<std::mutex> hold(statsLock_);
    auto& slot = channelStats_[channel];
    if (!slot) slot = std::make_shared<ChannelStats>();
    s = slot;
  }
  (sent ? s->sent : s->received).Add(length, MonotonicMs());
}

void JTransport::ConnectStat(StatSlot slot) {
  std::lock_guard<std::mutex> hold(statSlotsLock_);
  SignalStat.connect(std::move(slot));
}

std::uint16_t JTransport::StatPort() const { return info_ ? info_->HubPort() : 0; }

void JTransport::OnStat(stats::StatEnc::StatType type, const char* data, int length) {
  // Slots run with this lock held, so a slot that calls ConnectStat would block itself.
  std::lock_guard<std::mutex> hold(statSlotsLock_);
  SignalStat(type, data, length);
}

std::vector<stats::ChannelRecord> JTransport::StatChannels() {
  std::vector<std::pair<std::string, std::shared_ptr<ChannelStats>>> list;
  {
    // Code that needs both locks must take them in this order. Only names and pointers are
    // collected under them, so packet paths are not held up while the rates are computed.
    std::lock_guard<std::mutex> hold(channelsLock_);
    std::lock_guard<std::mutex> stats(statsLock_);
    for (const auto& [name, receiver] : channels_) {
      auto& s = channelStats_[name];
      if (!s) s = std::make_shared<ChannelStats>();
      list.emplace_back(name, s);
    }
  }
  const std::uint32_t now = MonotonicMs();
  std::vector<stats::ChannelRecord> out;
  for (const auto& [name, s] : list) {
    stats::ChannelRecord r;
    r.name = name;
    {
      std::lock_guard<std::mutex> hold(statsLock_);
      r.local = s->local;
      r.remote = s->remote;
    }
    r.groups[0].rate = s->sent.Rate(now);
    r.groups[2].rate = s->received.Rate(now);
    out.push_back(std::move(r));
  }
  return out;
}

void JTransport::RouteCandidates(const std::string& channel, const stats::StatCandidate& local,
                                 const stats::StatCandidate& remote) {
  if (!statsOn_ || channel.empty()) return;
  std::lock_guard<std::mutex> hold(statsLock_);
  auto& s = channelStats_[channel];
  if (!s) s = std::make_shared<ChannelStats>();
  s->local = local;
  s->remote = remote;
}

JTransport::~JTransport() {
  info_.reset();  // its thread reads the channels
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    // PacketReceived holds the same lock during a delivery, so clearing waits for a running
    // receiver, and later packets find none.
    channels_.clear();
  }
  std::unique_ptr<IJTransport> core;
  {
    Exclusive gate(gate_);
    core_->ClearMsgSink();
    core = std::move(core_);
  }
  // Destroyed outside the gate: its threads may be sending through the gate
  // (a send that comes now finds no core) while holding the core's locks.
  core.reset();
  logs_.reset();
}

void JTransport::SetNotifyTarget(IReceiveNtf* target) {
  Exclusive gate(gate_);
  // Notify calls the target with this lock held, so once it is acquired the old target has left
  // ReceiveNtf and is not called again. For the same reason a target must not call this method or
  // Stop from ReceiveNtf.
  std::lock_guard<std::mutex> hold(notifyLock_);
  notify_ = target;
}

void JTransport::SetMsgSink(ISendMsg* sink) {
  Exclusive gate(gate_);
  core_->SetMsgSink(sink);
}

bool JTransport::AddChannel(const std::string& name, IReceivePkt* receiver) {
  {
    Exclusive gate(gate_);
    if (!core_ || !core_->CreateChannel(name)) return false;
  }
  // Not under the gate: a packet being delivered holds the channel lock and
  // may send (an RTCP answer) through the gate.
  std::lock_guard<std::mutex> hold(channelsLock_);
  // Packets that arrive after the core made the channel but before this line find no receiver and
  // are dropped. A null receiver has the same effect.
  channels_[name] = receiver;
  return true;
}

void JTransport::Connect() {
  Exclusive gate(gate_);
  core_->Connect();
}

// The core stays in place, so SendPkt still reaches it afterwards; only the notifications and the
// message sink are cut off.
void JTransport::Stop() {
  Exclusive gate(gate_);
  {
    std::lock_guard<std::mutex> hold(notifyLock_);
    notify_ = nullptr;
  }
  core_->ClearMsgSink();
}

void JTransport::ReceiveMsg(const std::string& text) {
  Shared gate(gate_);
  core_->ReceiveMsg(text);
}

int JTransport::SendPkt(const std::uint8_t* data, std::size_t length, const std::string& channel) {
  Shared gate(gate_);
  // An empty packet returns 0 before the core is looked at; others get -1 once the destructor has
  // taken the core out.
  if (length == 0) return 0;
  if (!core_) return -1;
  // Counted before the send, so the sent rate includes packets the core then fails to send.
  if (statsOn_) Watcher(channel, true, length);
  return core_->SendPkt(data, length, channel);
}

namespace {

Notification Ntf(const std::string& channel, bool isVideo = false, std::uint32_t firstTime = 0,
                 const std::string& localType = std::string(), const std::string& remoteType = std::string()) {
  Notification n;
  n.channel = channel;
  n.isVideo = isVideo;
  n.firstTime = firstTime;
  n.localType = localType;
  n.remoteType = remoteType;
  return n;
}

}  // namespace

void JTransport::Notify(int code, const Notification& data) {
  std::lock_guard<std::mutex> hold(notifyLock_);
  if (notify_ != nullptr) notify_->ReceiveNtf(code, data);
}

void JTransport::ChannelState(const std::string& channel, bool writable) {
  std::pair<std::string, std::string> route;
  std::string protocol;
  {
    // Copies are taken and the lock released before Notify, which locks the same non-recursive
    // mutex. A channel with no route yet reports empty strings.
    std::lock_guard<std::mutex> hold(notifyLock_);
    auto it = routes_.find(channel);
    if (it != routes_.end()) route = it->second;
    auto p = protocols_.find(channel);
    if (p != protocols_.end()) protocol = p->second;
  }
  Notification n = Ntf(channel, false, 0, route.first, route.second);
  n.protocol = protocol;
  Notify(writable ? kNtfWritable : kNtfNotWritable, n);
}

void JTransport::RouteProtocol(const std::string& channel, const std::string& protocol) {
  if (channel.empty()) return;
  std::lock_guard<std::mutex> hold(notifyLock_);
  protocols_[channel] = protocol;
}

void JTransport::ReplayActive(bool active) {
  if (active) Notify(kNtfReplayActive, Ntf(std::string()));
}

void JTransport::PacketReceived(const std::string& channel, const std::uint8_t* data, std::size_t length) {
  if (statsOn_) Watcher(channel, false, length);
  // Held during ReceivePkt, so a receiver must not call AddChannel from there.
  std::lock_guard<std::mutex> hold(channelsLock_);
  auto it = channels_.find(channel);
  if (it != channels_.end() && it->second != nullptr) it->second->ReceivePkt(data, length, channel);
}

void JTransport::RouteChanged(const std::string& channel, bool writable, const std::string& localType,
                              const std::string& remoteType) {
  if (channel.empty()) return;
  {
    std::lock_guard<std::mutex> hold(notifyLock_);
    // Stored even while the channel is not writable, so that ChannelState can report the route
    // once it becomes so.
    routes_[channel] = {localType, remoteType};
  }
  if (!writable) return;
  Notification n = Ntf(channel, false, 0, localType, remoteType);
  {
    std::lock_guard<std::mutex> hold(notifyLock_);
    auto p = protocols_.find(channel);
    if (p != protocols_.end()) n.protocol = p->second;
  }
  // A route change on a writable channel sends kNtfWritable again, so the target must expect
  // repeats and learns the new route from them.
  Notify(kNtfWritable, n);
}

void JTransport::ReplayEnded(bool isVideo) { Notify(kNtfReplayEnded, Ntf(std::string(), isVideo)); }

void JTransport::ReplayStarted(bool isVideo, std::uint32_t firstTime) {
  Notify(kNtfReplayStarted, Ntf(std::string(), isVideo, firstTime));
}

}  // namespace vexa::transport
