/*
 * Runs ICE channels over WebRTC's peer-to-peer transport on two threads of its own. The worker
 * owns the sockets, the port allocator and each channel's ice; the signal thread owns the sink and
 * the pending candidates. The signal thread may block on the worker, so the worker must only post
 * to it. Local candidates go from worker to signal thread to sink; remote texts come the other
 * way. Packets skip the signal thread: SendPkt hands a job to the worker and waits. channelsLock_
 * guards the channel map and is released before a thread hop, because worker callbacks take it.
 */
#include "vexa/transport/ice_core.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/candidate.h"
#include "p2p/base/basic_async_resolver_factory.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/p2p_transport_channel.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc_base/helpers.h"
#include "rtc_base/logging.h"
#include "rtc_base/network.h"
#include "rtc_base/proxy_info.h"
#include "rtc_base/third_party/sigslot/sigslot.h"
#include "rtc_base/thread.h"
#include "vexa/transport/candidate_text.h"
#include "vexa/transport/ice_crypt_string.h"
#include "vexa/transport/ice_relay_peer.h"
#include "vexa/transport/relay_list.h"

namespace vexa::transport {

namespace {

constexpr int kSocketBufferBytes = 20000;
constexpr int kSendAttempts = 3;

// The loopback interface alone, for tests that must stay on 127.0.0.1.
class LoopbackNetworkManager final : public rtc::NetworkManagerBase {
 public:
  // Counts its starts. The first builds the list; later ones find it already merged and only
  // signal again, so each caller still gets a notification.
  void StartUpdating() override {
    if (started_++ > 0) {
      SignalNetworksChanged();
      return;
    }
    std::vector<std::unique_ptr<rtc::Network>> list;
    const rtc::IPAddress loopback(INADDR_LOOPBACK);
    auto net = std::make_unique<rtc::Network>("lo", "lo", rtc::TruncateIP(loopback, 8), 8, rtc::ADAPTER_TYPE_LOOPBACK);
    net->AddIP(loopback);
    list.push_back(std::move(net));
    bool changed = false;
    MergeNetworkList(std::move(list), &changed);
    SignalNetworksChanged();
  }
  void StopUpdating() override {
    if (started_ > 0) --started_;
  }

 private:
  int started_ = 0;
};

// Float preference 0..1 of the candidate texts against the substrate's
// 32-bit priority.
float PreferenceOf(std::uint32_t priority) { return static_cast<float>(priority / 4294967296.0); }
// Written as a negated comparison so that NaN gives 0 too. 0.5 becomes 2147483648; 1.0 becomes
// 4294967296, one past the 32-bit range, and is clamped. A float keeps 24 significant bits, so a
// priority that went through PreferenceOf may come back with its low bits changed.
std::uint32_t PriorityOf(float preference) {
  if (!(preference > 0.0f)) return 0;
  const double p = std::floor(static_cast<double>(preference) * 4294967296.0);
  return p >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
}

CandidateRecord ToRecord(const std::string& channel, const cricket::Candidate& c) {
  CandidateRecord r;
  r.name = channel;
  r.protocol = c.protocol();
  const rtc::SocketAddress& a = c.address();
  if (a.IsUnresolvedIP()) {
    r.host = a.hostname();
  } else {
    // ipv4 holds only IPv4 addresses; an IPv6 address travels as text in host, with ipv4 left 0.
    r.ipv4 = a.ipaddr().family() == AF_INET ? a.ipaddr().v4AddressAsHostOrderInteger() : 0;
    if (a.ipaddr().family() != AF_INET) r.host = a.ipaddr().ToString();
  }
  r.port = a.port();
  r.preference = PreferenceOf(c.priority());
  r.username = c.username();
  r.password = c.password();
  r.type = SignalledType(c);
  r.networkName = c.network_name();
  r.generation = c.generation();
  return r;
}

stats::StatCandidate ToStat(const cricket::Candidate& c) {
  // Goes through ToRecord with an empty name to share its address and preference conversion. The
  // host is not carried over, so a host name or IPv6 address shows as address 0.
  const CandidateRecord r = ToRecord(std::string(), c);
  stats::StatCandidate s;
  s.component = c.component();
  s.protocol = r.protocol;
  s.address = r.ipv4;
  s.port = r.port;
  s.username = r.username;
  s.password = r.password;
  s.type = r.type;
  s.generation = r.generation;
  s.preference = r.preference;
  s.networkName = r.networkName;
  return s;
}

cricket::Candidate FromRecord(const CandidateRecord& r) {
  cricket::Candidate c;
  c.set_component(1);
  c.set_protocol(r.protocol);
  if (!r.host.empty()) {
    c.set_address(rtc::SocketAddress(r.host, r.port));
  } else {
    c.set_address(rtc::SocketAddress(rtc::IPAddress(r.ipv4), r.port));
  }
  c.set_priority(PriorityOf(r.preference));
  c.set_username(r.username);
  c.set_password(r.password);
  c.set_type(r.type);
  c.set_network_name(r.networkName);
  c.set_generation(r.generation);
  c.set_transport_name(r.name);
  return c;
}

class IceCore;

// One ICE channel per channel name; its events go to the core with its name.
struct Channel final : public sigslot::has_slots<> {
  Channel(IceCore* core, std::string name) : core(core), name(std::move(name)) {}
  void OnWritableState(rtc::PacketTransportInternal* transport);
  void OnReadPacket(rtc::PacketTransportInternal*, const char* data, size_t size, const int64_t&, int);
  void OnCandidateGathered(cricket::IceTransportInternal*, const cricket::Candidate& candidate);
  void OnPairChanged(const cricket::CandidatePairChangeEvent& event);
  void OnRoleConflict(cricket::IceTransportInternal* transport);

  IceCore* core;
  const std::string name;
  // Null once the channel is destroyed, although the Channel itself may live on through a sender's
  // shared pointer; work that reaches the worker later has to test it.
  std::unique_ptr<cricket::P2PTransportChannel> ice;  // worker thread only
  std::atomic<bool> writable{false};
  std::string remoteUfrag;  // worker thread only
  std::string remotePwd;
};

// One send handed to the worker thread by a sending thread, which waits
// (asleep: a waiter that yields its core can lose it for a whole time slice
// on a busy machine) until the job is done. Jobs belong to the core and are
// reused, so a send allocates nothing; a job stays valid until the core
// goes, so the worker may still wake its waiter after the waiter has moved
// on.
struct SendJob {
  std::shared_ptr<Channel> channel;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  int result = -1;
  bool stillWritable = false;

  void Run();
  void Start() {
    // Must run before the job is posted: jobs are reused, and a done flag left from the last send
    // would let Wait return at once.
    std::lock_guard<std::mutex> hold(lock);
    done = false;
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    finished.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [this] { return done; });
  }

 private:
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;  // under lock
};

// The worker's task for a job: one pointer, so it fits in the task's own
// storage and posting it allocates nothing. A task dropped unrun (the worker
// is stopping) finishes its job with the result -1.
class SendTask {
 public:
  explicit SendTask(SendJob* job) : job_(job) {}
  // The moved-from task is left with null, so just one task object answers for the job however
  // often it is moved.
  SendTask(SendTask&& other) noexcept : job_(std::exchange(other.job_, nullptr)) {}
  SendTask& operator=(SendTask&&) = delete;
  ~SendTask() {
    if (job_ != nullptr) job_->Finish();
  }
  void operator()() && {
    // Clears the pointer before running, because Run finishes the job itself. A second Finish from
    // the destructor could hit the job after another sender had taken it and end that sender's
    // wait early.
    std::exchange(job_, nullptr)->Run();
  }

 private:
  SendJob* job_;
};

class IceCore final : public IJTransport {
 public:
  IceCore(const std::string& name, const TransportParams& params, std::shared_ptr<SecretMask> secrets);
  ~IceCore() override;

  void ReceiveMsg(const std::string& text) override;
  bool CreateChannel(const std::string& name) override;
  void DestroyChannel(const std::string& name) override;
  void SetMsgSink(ISendMsg* sink) override;
  void Connect() override;
  void ClearMsgSink() override;
  int SendPkt(const std::uint8_t* data, std::size_t length, const std::string& channel) override;
  void SetEvents(ICoreEvents* events) override { events_ = events; }
  void SetRecorder(std::shared_ptr<PacketRecorder> recorder) override {
    hasRecorder_.store(recorder != nullptr);
    std::atomic_store(&recorder_, recorder);
  }
  ChannelProbe ProbeForTest(const std::string& channel) override;

  // From the channels, on the worker thread.
  void ChannelWritable(Channel& ch, bool writable) {
    if (events_ != nullptr) events_->ChannelState(ch.name, writable);
  }
  void ChannelPacket(Channel& ch, const char* data, size_t size) {
    Record(PacketRecorder::Slot::In, ch.name, data, size);
    if (events_ != nullptr) events_->PacketReceived(ch.name, reinterpret_cast<const std::uint8_t*>(data), size);
  }
  void ChannelRoute(Channel& ch, const cricket::CandidatePairChangeEvent& event) {
    if (events_ == nullptr) return;
    const auto& pair = event.selected_candidate_pair;
    std::string channel;
    {
      // A route event can arrive when the name is not in the map, for example after DestroyChannel
      // has erased it; the events then get an empty name. The lock is dropped before the calls, so
      // a handler may send on a channel from here.
      std::lock_guard<std::mutex> hold(channelsLock_);
      if (channels_.count(ch.name) != 0) channel = ch.name;
    }
    events_->RouteProtocol(channel, pair.local_candidate().protocol());
    events_->RouteCandidates(channel, ToStat(pair.local_candidate()), ToStat(pair.remote_candidate()));
    events_->RouteChanged(channel, ch.writable.load(), SignalledType(pair.local_candidate()),
                          SignalledType(pair.remote_candidate()));
  }
  void CandidateGathered(Channel& ch, const cricket::Candidate& c) {
    // Registers the password before the record leaves for the signal thread. The pointer is not
    // tested, so the core needs a non-null mask.
    secrets_->Add(c.password());
    CandidateRecord record = ToRecord(ch.name, c);
    // Posted, not awaited: the signal thread may be blocking on this one, and waiting for it here
    // would deadlock.
    signal_->PostTask([this, record = std::move(record)] { OnCandidatesReady({record}); });
  }

 private:
  // The core's messages, each on the signal thread.
  void OnConnectChannels();                                        // 1
  void OnRemoteCandidates(const std::vector<CandidateRecord>& l);  // 2
  void OnCandidatesReady(const std::vector<CandidateRecord>& l);
  void OnFlush();                                                  // 7
  void OnSetSink(ISendMsg* sink);                                  // 8
  void SetUpNetwork(const TransportParams& params);                // worker thread
  void AddPhonePathCandidates();

  void Record(PacketRecorder::Slot slot, const std::string& channel, const void* data, std::size_t size) {
    if (!hasRecorder_.load(std::memory_order_relaxed)) return;
    if (auto r = std::atomic_load(&recorder_)) r->Record(slot, channel, static_cast<const std::uint8_t*>(data), size);
  }
  SendJob* TakeJob();  // under channelsLock_

  const std::string name_;
  std::shared_ptr<SecretMask> secrets_;
  std::shared_ptr<PacketRecorder> recorder_;
  std::atomic<bool> hasRecorder_{false};
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<rtc::Thread> signal_;
  std::unique_ptr<rtc::NetworkManager> network_;
  std::unique_ptr<rtc::BasicPacketSocketFactory> factory_;
  std::unique_ptr<webrtc::AsyncDnsResolverFactoryInterface> resolver_;
  std::unique_ptr<RelayPeerPortFactory> relayPeerFactory_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
  std::uint64_t tiebreaker_ = 0;
  bool connected_ = false;  // worker thread

  std::mutex channelsLock_;
  std::map<std::string, std::shared_ptr<Channel>> channels_;
  bool channelsDestroyed_ = false;  // under channelsLock_; set on the signal thread
  // Send jobs: every one made so far, and those not in use (under
  // channelsLock_). One per sending thread at most.
  std::vector<std::unique_ptr<SendJob>> jobs_;
  std::vector<SendJob*> freeJobs_;

  ISendMsg* sink_ = nullptr;  // signal thread
  PendingCandidates pending_;  // signal thread
  const bool phone_;
  const TransportSettings settings_;
  ICoreEvents* events_ = nullptr;
};

void Channel::OnWritableState(rtc::PacketTransportInternal* transport) {
  // Stored before the event goes out, so a handler that sends straight away passes SendPkt's
  // writable test.
  writable = transport->writable();
  core->ChannelWritable(*this, writable);
}
void Channel::OnReadPacket(rtc::PacketTransportInternal*, const char* data, size_t size, const int64_t&, int) {
  core->ChannelPacket(*this, data, size);
}
void Channel::OnCandidateGathered(cricket::IceTransportInternal*, const cricket::Candidate& candidate) {
  core->CandidateGathered(*this, candidate);
}
void Channel::OnPairChanged(const cricket::CandidatePairChangeEvent& event) { core->ChannelRoute(*this, event); }
void Channel::OnRoleConflict(cricket::IceTransportInternal* transport) {
  // Channels begin as controlling, so two ends running this code conflict at first; the one told
  // of it swaps to the other role.
  transport->SetIceRole(transport->GetIceRole() == cricket::ICEROLE_CONTROLLING ? cricket::ICEROLE_CONTROLLED
                                                                                : cricket::ICEROLE_CONTROLLING);
}

IceCore::IceCore(const std::string& name, const TransportParams& params, std::shared_ptr<SecretMask> secrets)
    : name_(name), secrets_(std::move(secrets)), phone_(params.phoneCall != 0), settings_(params.settings) {
  // The substrate's own debug output stays off; its log reaches only the
  // transport's log files.
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  worker_ = rtc::Thread::CreateWithSocketServer();
  worker_->SetName("transport_work", nullptr);
  worker_->Start();
  signal_ = rtc::Thread::Create();
  signal_->SetName("transport_signal", nullptr);
  signal_->Start();
  tiebreaker_ = rtc::CreateRandomId64();
  worker_->BlockingCall([&] { SetUpNetwork(params); });
}

// Builds the network objects in dependency order: the allocator comes after the network manager,
// socket factory and relay factory because it keeps plain pointers to them.
void IceCore::SetUpNetwork(const TransportParams& params) {
  factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(worker_->socketserver());
  if (params.testLoopbackOnly) {
    network_ = std::make_unique<LoopbackNetworkManager>();
  } else {
    network_ = std::make_unique<rtc::BasicNetworkManager>(worker_->socketserver());
  }
  cricket::ServerAddresses stun;
  std::string host;
  std::uint16_t port = 0;
  if (ParseHostPort(params.stunServer, &host, &port)) stun.insert(rtc::SocketAddress(host, port));

  // Relays. Non-zero flag: each server of the list is one TURN server (its
  // addresses in order); the user is the relay key in hex, the password the
  // deployment's relay password. Zero: one relay-peer port holding every
  // server address of the list.
  static constexpr cricket::ProtocolType kProto[] = {cricket::PROTO_UDP, cricket::PROTO_TCP, cricket::PROTO_SSLTCP};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string user;
  for (std::uint8_t b : params.relayKey) {
    // High half first: the byte 0x3f adds "3f", so a key of n bytes gives 2n characters.
    user.push_back(kHex[b >> 4]);
    user.push_back(kHex[b & 15]);
  }
  const bool turnRelays = (params.relayFlag & 0xff) != 0;
  std::vector<cricket::RelayServerConfig> turn;
  for (const RelayServer& server : ParseRelayServers(params.relayServers)) {
    // Two servers with two and one addresses give two entries with two and one ports when the flag
    // is set, or a single entry with three ports when it is zero.
    if (turn.empty() || turnRelays) {
      turn.emplace_back();
      turn.back().credentials = cricket::RelayCredentials(user, params.settings.relayPassword);
    }
    for (const RelayAddress& a : server) {
      // The protocol's numeric value indexes kProto, so its enumerators must keep the order UDP,
      // TCP, SSLTCP, counted from 0.
      turn.back().ports.emplace_back(rtc::SocketAddress(a.host, a.port), kProto[static_cast<int>(a.protocol)]);
    }
  }
  // Left null for TURN, in which case the allocator falls back on its own TURN port factory.
  if (!turnRelays) relayPeerFactory_ = std::make_unique<RelayPeerPortFactory>();

  resolver_ = std::make_unique<webrtc::WrappingAsyncDnsResolverFactory>(
      std::make_unique<webrtc::BasicAsyncResolverFactory>());
  allocator_ = std::make_unique<cricket::BasicPortAllocator>(network_.get(), factory_.get(), nullptr,
                                                             relayPeerFactory_.get());
  allocator_->Initialize();
  allocator_->SetConfiguration(stun, turn, 0, webrtc::NO_PRUNE);
  std::uint32_t flags = params.allocatorFlags;
  // The phone path pairs only relay ports with its placeholder candidates.
  if (phone_) flags |= cricket::PORTALLOCATOR_DISABLE_UDP | cricket::PORTALLOCATOR_DISABLE_STUN |
                       cricket::PORTALLOCATOR_DISABLE_TCP;
  allocator_->set_flags(flags);
  if (params.proxyType == 1 || params.proxyType == 2) {
    rtc::ProxyInfo proxy;
    proxy.type = params.proxyType == 1 ? rtc::PROXY_HTTPS : rtc::PROXY_SOCKS5;
    if (ParseHostPort(params.proxyAddress, &host, &port)) proxy.address = rtc::SocketAddress(host, port);
    proxy.autoconfig_url = params.proxyAutoconfigUrl;
    proxy.autodetect = params.proxyAutodetect != 0;
    proxy.bypass_list = params.proxyBypassList;
    proxy.username = params.proxyUser;
    proxy.password = rtc::CryptString(MyCryptString(params.proxyPassword));
    allocator_->set_proxy(params.clientName, proxy);
  }
  if (params.portMax >= params.portMin) allocator_->SetPortRange(params.portMin, params.portMax);
  if (params.testLoopbackOnly) allocator_->SetNetworkIgnoreMask(0);
  if (params.testRelayOnly) allocator_->SetCandidateFilter(cricket::CF_RELAY);
  allocator_->SetIceTiebreaker(tiebreaker_);
}

// Takes the core down in dependency order: sink, channels, allocator, the objects the allocator
// points to, then the threads. It stops and joins both threads, so it must run on neither.
IceCore::~IceCore() {
  signal_->BlockingCall([this] {
    sink_ = nullptr;
    // Message 4: the channels go (on the worker), later candidates are ignored.
    std::map<std::string, std::shared_ptr<Channel>> gone;
    {
      std::lock_guard<std::mutex> hold(channelsLock_);
      // Set in the same hold that empties the map, so a CreateChannel still building its channel
      // finds the flag afterwards and discards the channel instead of adding it.
      channelsDestroyed_ = true;
      gone.swap(channels_);
    }
    worker_->BlockingCall([&] {
      for (auto& [n, ch] : gone) ch->ice.reset();
    });
    // Message 5: the network side.
    worker_->BlockingCall([this] {
      allocator_.reset();
      relayPeerFactory_.reset();
      resolver_.reset();
      network_.reset();
      factory_.reset();
    });
  });
  // Message 6: a round trip that drains the worker.
  worker_->BlockingCall([] {});
  worker_->Stop();
  signal_->Stop();
  worker_.reset();
  signal_.reset();
}

// Returns after the candidates have been applied. It must not be called on the worker: that would
// wait for the signal thread, which in turn waits for the worker.
void IceCore::ReceiveMsg(const std::string& text) {
  std::vector<CandidateRecord> list;
  if (!ReadCandidateText(text, &list)) return;
  signal_->BlockingCall([&] { OnRemoteCandidates(list); });
}

void IceCore::OnRemoteCandidates(const std::vector<CandidateRecord>& list) {
  for (const CandidateRecord& r : list) {
    secrets_->Add(r.password);
    std::shared_ptr<Channel> ch;
    {
      std::lock_guard<std::mutex> hold(channelsLock_);
      auto it = channels_.find(r.name);
      if (it != channels_.end()) ch = it->second;
    }
    // Candidates for an unknown name are not kept for later, so a channel must exist before its
    // remote candidates arrive.
    if (ch == nullptr) continue;
    const cricket::Candidate c = FromRecord(r);
    worker_->BlockingCall([&] {
      // DestroyChannel may have run since the lookup; the shared pointer keeps the Channel but not
      // its ice.
      if (!ch->ice) return;
      // Three candidates with the same user and password set the parameters once. They are set
      // before the candidate is added, so that it is taken with the current credentials.
      if (ch->remoteUfrag != r.username || ch->remotePwd != r.password) {
        ch->remoteUfrag = r.username;
        ch->remotePwd = r.password;
        ch->ice->SetRemoteIceParameters(cricket::IceParameters(r.username, r.password, false));
      }
      ch->ice->AddRemoteCandidate(c);
    });
  }
}

// Builds the channel without holding the lock, so the name is tested twice: first to fail early,
// and again by the emplace. False means that no channel was added.
bool IceCore::CreateChannel(const std::string& name) {
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    if (channels_.count(name) != 0 || channelsDestroyed_) return false;
  }
  auto ch = std::make_shared<Channel>(this, name);
  worker_->BlockingCall([&] {
    webrtc::IceTransportInit init;
    init.set_port_allocator(allocator_.get());
    init.set_async_dns_resolver_factory(resolver_.get());
    ch->ice = cricket::P2PTransportChannel::Create(name, 1, std::move(init));
    const std::string ufrag = rtc::CreateRandomString(16);
    const std::string pwd = rtc::CreateRandomString(24);
    secrets_->Add(pwd);
    ch->ice->SetIceParameters(cricket::IceParameters(ufrag, pwd, false));
    ch->ice->SetIceRole(cricket::ICEROLE_CONTROLLING);
    ch->ice->SetIceTiebreaker(tiebreaker_);
    ch->ice->SetOption(rtc::Socket::OPT_RCVBUF, kSocketBufferBytes);
    ch->ice->SetOption(rtc::Socket::OPT_SNDBUF, kSocketBufferBytes);
    // Connected before gathering can start, so the first candidate is not missed.
    ch->ice->SignalWritableState.connect(ch.get(), &Channel::OnWritableState);
    ch->ice->SignalReadPacket.connect(ch.get(), &Channel::OnReadPacket);
    ch->ice->SignalCandidateGathered.connect(ch.get(), &Channel::OnCandidateGathered);
    ch->ice->SignalCandidatePairChanged.connect(ch.get(), &Channel::OnPairChanged);
    ch->ice->SignalRoleConflict.connect(ch.get(), &Channel::OnRoleConflict);
  });
  bool added = false;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    // Another thread may have added the name, or the core begun to go, during the build; this
    // channel then loses and the call returns false.
    added = !channelsDestroyed_ && channels_.emplace(name, ch).second;
  }
  worker_->BlockingCall([&] {
    // The losing transport still has to be destroyed on the worker. connected_ is read there too,
    // as that is the thread that sets it.
    if (!added) {
      ch->ice.reset();
    } else if (connected_) {
      ch->ice->MaybeStartGathering();
    }
  });
  return added;
}

void IceCore::DestroyChannel(const std::string& name) {
  std::shared_ptr<Channel> gone;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    auto it = channels_.find(name);
    if (it == channels_.end()) return;
    // Erasing first makes new sends fail with -1. A send that already holds the channel also ends
    // with -1 if the reset below reaches the worker before it.
    gone = std::move(it->second);
    channels_.erase(it);
  }
  worker_->BlockingCall([&] { gone->ice.reset(); });
}

void IceCore::SetMsgSink(ISendMsg* sink) {
  signal_->BlockingCall([&] { OnSetSink(sink); });
}

void IceCore::OnSetSink(ISendMsg* sink) {
  sink_ = sink;
  // Posted rather than called, so SetMsgSink need not wait for the sink's SendMsg calls.
  // Candidates gathered before there was a sink go out here.
  if (sink_ != nullptr) signal_->PostTask([this] { OnFlush(); });
}

void IceCore::Connect() {
  signal_->BlockingCall([this] { OnConnectChannels(); });
  if (phone_) AddPhonePathCandidates();
}

void IceCore::OnConnectChannels() {
  std::vector<std::shared_ptr<Channel>> list;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    // Copies the pointers so that the lock can be released before blocking on the worker, where a
    // callback may be waiting for it.
    for (auto& [n, ch] : channels_) list.push_back(ch);
  }
  worker_->BlockingCall([&] {
    connected_ = true;
    for (auto& ch : list) {
      if (ch->ice) ch->ice->MaybeStartGathering();
    }
  });
}

// Feeds one fixed remote candidate per path through ReceiveMsg, so that it takes the same route as
// a peer's. A path whose channel has not been created is dropped there.
void IceCore::AddPhonePathCandidates() {
  const struct {
    const char* channel;
    const std::string& user;
    const std::string& password;
  } kPaths[] = {{"audio_rtp", settings_.pstnRtpUser, settings_.pstnRtpPassword},
                {"audio_rtcp", settings_.pstnRtcpUser, settings_.pstnRtcpPassword}};
  for (const auto& p : kPaths) {
    CandidateRecord c;
    c.name = p.channel;
    c.protocol = "udp";
    c.ipv4 = 1;
    c.port = 0;
    c.preference = 1.0f;
    c.username = p.user;
    c.password = p.password;
    c.type = "relaypstn";
    c.networkName = "0";
    c.generation = 0;
    ReceiveMsg(WriteCandidateText({c}));
  }
}

// Waits for the signal thread: when it returns to a caller on another thread, no SendMsg is
// running and none follows until a sink is set again.
void IceCore::ClearMsgSink() {
  if (!signal_) {
    sink_ = nullptr;
    return;
  }
  signal_->BlockingCall([this] { sink_ = nullptr; });
}

void IceCore::OnCandidatesReady(const std::vector<CandidateRecord>& list) {
  pending_.Add(list);
  if (sink_ != nullptr) OnFlush();
}

void IceCore::OnFlush() {
  // On the phone path local candidates are not signalled; they stay in pending_.
  if (sink_ == nullptr || phone_) return;
  for (const std::string& text : pending_.Flush()) sink_->SendMsg(name_, text, 0);
}

// A result above 0 ends the loop: attempts giving -1 and then 120 leave the result at 120 after
// two. If the channel was destroyed before the job ran, ice is null and the job ends with -1 and
// not writable.
void SendJob::Run() {
  // Up to three attempts; a further one only while the channel stays
  // writable, after a yield.
  result = -1;
  stillWritable = false;
  if (channel->ice) {
    rtc::PacketOptions options;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
      if (attempt > 0) {
        if (!channel->ice->writable()) break;
        std::this_thread::yield();
      }
      result = channel->ice->SendPacket(reinterpret_cast<const char*>(data), length, options, 0);
      if (result > 0) break;
    }
    stillWritable = channel->ice->writable();
  }
  // Must come last: once done is set, the sender may give the job back and another thread may
  // reuse it.
  Finish();
}

// Makes a job only when none is free, so the pool grows to the largest number of sends in flight
// at once. Jobs are held by pointer, so growing jobs_ does not move them.
SendJob* IceCore::TakeJob() {
  if (freeJobs_.empty()) {
    jobs_.push_back(std::make_unique<SendJob>());
    return jobs_.back().get();
  }
  SendJob* job = freeJobs_.back();
  freeJobs_.pop_back();
  return job;
}

// Blocks until the worker has tried the send, which is why the data is borrowed and not copied.
// Gives -1 for an unknown or unwritable channel, otherwise the job's result.
int IceCore::SendPkt(const std::uint8_t* data, std::size_t length, const std::string& channel) {
  SendJob* job = nullptr;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    auto it = channels_.find(channel);
    if (it == channels_.end() || !it->second->writable) return -1;
    job = TakeJob();
    job->channel = it->second;
  }
  Record(PacketRecorder::Slot::Out, channel, data, length);
  // The substrate's channel lives on the worker thread: the send runs there
  // (at once when this is the worker, e.g. an answer sent from a delivery).
  job->data = data;
  job->length = length;
  job->result = -1;
  job->stillWritable = false;
  job->Start();
  if (worker_->IsCurrent()) {
    job->Run();
  } else {
    worker_->PostTask(SendTask(job));
    job->Wait();
  }
  // Copied out before the job goes back to the free list, where another sender may take and reset
  // it.
  const int result = job->result;
  const bool stillWritable = job->stillWritable;
  std::shared_ptr<Channel> keep;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    // keep outlives the lock's scope, so if this was the last reference the Channel is destroyed
    // without the lock held.
    keep.swap(job->channel);
    freeJobs_.push_back(job);
  }
  // A packet that failed on a channel still writable counts as sent too.
  if (result > 0 || stillWritable) Record(PacketRecorder::Slot::Sent, channel, data, length);
  return result;
}

// Reads the transport's lists on the worker, where they change. An unknown or already destroyed
// channel yields an empty probe.
IJTransport::ChannelProbe IceCore::ProbeForTest(const std::string& channel) {
  ChannelProbe probe;
  std::shared_ptr<Channel> ch;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return probe;
    ch = it->second;
  }
  worker_->BlockingCall([&] {
    if (!ch->ice) return;
    for (const cricket::PortInterface* port : ch->ice->ports()) probe.portTypes.push_back(port->Type());
    for (const cricket::RemoteCandidate& c : ch->ice->remote_candidates()) probe.remoteTypes.push_back(c.type());
    for (const cricket::Connection* c : ch->ice->connections()) {
      probe.pairs.emplace_back(SignalledType(c->local_candidate()), SignalledType(c->remote_candidate()));
    }
  });
  return probe;
}

}  // namespace

// When it returns, both threads are running and the network objects are set up; gathering still
// waits for Connect.
std::unique_ptr<IJTransport> MakeIceCore(const std::string& name, const TransportParams& params,
                                         std::shared_ptr<SecretMask> secrets) {
  return std::make_unique<IceCore>(name, params, std::move(secrets));
}

}  // namespace vexa::transport
