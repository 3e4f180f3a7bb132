/*
 * Runs one peer of a call between the media engine, a transport and an observer. Received texts
 * update what is known of the remote side and feed the transport; packets pass between transport
 * and engine. The worker thread merges and flushes outgoing texts, sends heartbeats and recomputes
 * routes, while results reach the observer as messages on the signalling thread. OnMediaStart
 * creates the transport and OnMediaStop drops it; texts that arrive earlier are queued. setupLock_
 * covers the transport's set-up, hold and queue, and is taken before stateLock_, which covers
 * channels and remote state.
 */
#include "vexa/api/jcall.h"

#include <algorithm>
#include <strings.h>

#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#include "platform/clock/clock.h"
#include "vexa/api/library_version.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/call/voe_wrap.h"

// The signalling texts are read and written with the JSON library's classic
// reader and compact writer: their exact forms are what peers exchange.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/writer.h>

namespace voip {

namespace transport = vexa::transport;

namespace {

// Parses one text into an object; false for anything else (also a text the
// reader gives up on).
bool ParseObject(const std::string& text, Json::Value* out) {
  try {
    Json::Reader reader;
    Json::Value value;
    // The output is written only after both checks pass, so a refused text leaves it as it was.
    if (!reader.parse(text, value, false) || !value.isObject()) return false;
    *out = std::move(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// An unsigned 32-bit member: an integer, or an integral real, within range.
bool ReadUInt32(const Json::Value& v, std::uint32_t* out) {
  if (v.isUInt()) {
    *out = v.asUInt();
    return true;
  }
  if (v.isDouble()) {
    const double d = v.asDouble();
    // The range is tested before the cast, which would be undefined for a value outside it; NaN
    // fails the comparisons. 7.0 is taken as 7, while 7.5 differs from its truncated 7 and is
    // refused.
    if (d >= 0 && d <= 4294967295.0 && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      *out = static_cast<std::uint32_t>(d);
      return true;
    }
  }
  return false;
}

// A member of `object` that is itself an object, or null.
const Json::Value* ObjectMember(const Json::Value& object, const char* key) {
  const Json::Value* v = object.find(key, key + std::strlen(key));
  return v != nullptr && v->isObject() ? v : nullptr;
}

// The string elements of `codecs` that are names of `supported`, in order.
std::vector<std::string> OfferedNames(const Json::Value& offer, const std::vector<std::string>& supported) {
  // The result keeps the order of the offer, not the order of the supported list.
  std::vector<std::string> names;
  static constexpr char kCodecs[] = "codecs";
  const Json::Value* codecs = offer.find(kCodecs, kCodecs + sizeof kCodecs - 1);
  if (codecs == nullptr || !codecs->isArray()) return names;
  for (const Json::Value& item : *codecs) {
    if (!item.isString()) continue;
    const std::string name = item.asString();
    if (std::find(supported.begin(), supported.end(), name) != supported.end()) names.push_back(name);
  }
  return names;
}

// A missing "cap" object, a missing key and an unusable number all give 0.
std::uint32_t CapNumber(const Json::Value* cap, const char* key) {
  if (cap == nullptr) return 0;
  std::uint32_t n = 0;
  return ReadUInt32((*cap)[key], &n) ? n : 0;
}

// Like CapNumber, but negative values are accepted.
int CapSigned(const Json::Value* cap, const char* key) {
  if (cap == nullptr) return 0;
  const Json::Value& v = (*cap)[key];
  if (v.isInt()) return v.asInt();
  if (v.isDouble()) {
    const double d = v.asDouble();
    if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max() &&
        d == static_cast<double>(static_cast<long long>(d))) {
      return static_cast<int>(d);
    }
  }
  return 0;
}

Json::Value NameArray(const std::vector<std::string>& names) {
  Json::Value a(Json::arrayValue);
  for (const std::string& n : names) a.append(n);
  return a;
}

// Routes 1, 2 and 3 stand; anything else is a relay.
int MediaRoute(int route) { return route >= 1 && route <= 3 ? route : 4; }

// Tells RTCP from RTP by the second byte, since both may arrive on one channel. A sender report
// has 200 there. An RTP packet with the marker bit and payload type 96 has 128 + 96 = 224, just
// outside the range.
bool IsRtcp(const std::uint8_t* data, std::size_t length) {
  return length >= 2 && data[1] >= 192 && data[1] <= 223;
}

// Keeps at most 255 bytes and always ends with a zero: a text of 300 bytes loses its last 45.
void CopyCut(char (&field)[256], const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The call library's debug lookup as the transport reads it.
transport::DebugLookup TransportLookup(const DebugLookup& debug) {
  transport::DebugLookup lookup;
  if (debug.getString) {
    lookup.text = [get = debug.getString](const char* key) -> std::optional<std::string> {
      // getString can only answer a value or the given default, so this unlikely default is what
      // marks a key as absent. An empty string in the settings still counts as present.
      static const std::string kAbsent("\x01\x02 absent");
      std::string v = get(key, kAbsent);
      if (v == kAbsent) return std::nullopt;
      return v;
    };
  }
  if (debug.getInt) lookup.integer = debug.getInt;
  return lookup;
}

}  // namespace

// --- receive-rate meter ---

void ReceiveRateMeter::Reset() {
  // slotStart_ may stay stale, because the next Advance sets it anew while started_ is false.
  std::lock_guard<std::mutex> guard(lock_);
  std::fill(std::begin(slots_), std::end(slots_), 0);
  started_ = false;
}

// Moves the window of 100 ms slots up to the present; the caller holds lock_. With slotStart_ at
// 1200 and a time of 1437, the slot is 1400, so the counts shift two places and two empty slots
// enter at the end. A time in the same slot or an earlier one changes nothing.
void ReceiveRateMeter::Advance(std::uint64_t nowMs) {
  const std::uint64_t slot = nowMs - nowMs % 100;
  if (!started_) {
    slotStart_ = slot;
    started_ = true;
    return;
  }
  if (slot <= slotStart_) return;
  // After ten shifts no old count is left, so a long silence costs no more than that.
  const std::uint64_t steps = std::min<std::uint64_t>((slot - slotStart_) / 100, 10);
  for (std::uint64_t i = 0; i < steps; ++i) {
    std::move(std::begin(slots_) + 1, std::end(slots_), std::begin(slots_));
    slots_[9] = 0;
  }
  slotStart_ = slot;
}

void ReceiveRateMeter::Add(std::size_t bytes, std::uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  Advance(nowMs);
  slots_[9] += bytes;
}

// Advances first, so that old bytes drop out even when nothing has arrived since. The sum is in
// bytes.
std::uint64_t ReceiveRateMeter::Rate(std::uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  Advance(nowMs);
  std::uint64_t sum = 0;
  for (std::uint64_t s : slots_) sum += s;
  return sum;
}

// --- construction ---

int JCall::ChannelIndex(const std::string& name) {
  // The order matters: indexes 0 and 1 carry audio and its RTCP, 2 and 3 video and its RTCP.
  // SendPacket and ReceivePkt depend on it.
  for (int i = 0; i < 4; ++i) {
    if (name == kChannelNames[i]) return i;
  }
  return -1;
}

// Only stores its settings; no transport exists until OnMediaStart. With a transport maker given,
// the parameters start from plain defaults instead of the stored transport settings.
JCall::JCall(IJCall_Observer* observer, talk_base::Thread* signaller, talk_base::Thread* worker, VoEWrap* voice,
             ViEWrap* video, int kind, const std::string& peer, DebugLookup debug, JTransportMaker makeTransport)
    : BaseCall(voice, video, kind, peer, nullptr, true, debug),
      observer_(observer),
      signaller_(signaller),
      worker_(worker),
      voice_(voice),
      video_(video),
      debug_(std::move(debug)),
      makeTransport_(std::move(makeTransport)),
      params_(makeTransport_ ? transport::TransportSettings() : transport::ReadTransportSettings()),
      pending_(std::make_unique<Json::Value>()) {
  params_.phoneCall = kind == kPeerPhone ? 1 : 0;
  // A phone peer starts with fixed capabilities and counts as known, so a later "useragent" does
  // not replace them. State 5 is 4 + 1 in the bits of StateBits: audio on and being sent, no
  // video.
  if (kind == kPeerPhone) {
    remoteCaps_ = 7;
    remoteState_ = 5;
    infoKnown_ = true;
  }
  if (AudioOn()) channels_[0].enabled = true;
  // Other peers get this RTCP channel only when one of their candidates names it.
  if (kind == kPeerPhone) channels_[1].enabled = true;
  if (VideoOn()) channels_[2].enabled = true;
}

JCall::~JCall() {
  bool onSignaller;
  {
    std::lock_guard<std::mutex> guard(signalLock_);
    observerClosed_ = true;
    onSignaller = detachedOnSignaller_;
  }
  // Close stopped the media: the transport is gone. Nothing of this peer
  // stays queued or runs anywhere after this.
  if (signaller_ != nullptr) {
    // If the observer was detached inside one of its own calls on the signalling thread, that call
    // is still waiting for this deletion. Waiting for it here would never end, so the queue is
    // only cleared.
    if (onSignaller) {
      signaller_->Clear(this);
    } else {
      signaller_->ClearAndWait(this);
    }
  }
  if (worker_ != nullptr) worker_->ClearAndWait(this);
  std::lock_guard<std::mutex> setup(setupLock_);
  DropTransportLocked();
}

// The copy keeps the transport alive while a packet goes through it, without holding any lock
// during the send.
std::shared_ptr<transport::JTransport> JCall::CurrentTransport() const {
  std::lock_guard<std::mutex> guard(transportLock_);
  return transport_;
}

// The caller holds setupLock_. The pointer is emptied first so that no packet path can take a new
// copy. Then the transport is stopped and the last copies are waited for, which makes this thread
// the one that destroys it.
void JCall::DropTransportLocked() {
  std::shared_ptr<transport::JTransport> old;
  {
    std::lock_guard<std::mutex> guard(transportLock_);
    old.swap(transport_);
  }
  if (!old) return;
  old->Stop();
  // A packet path may still be sending through it; it lets go at once.
  while (old.use_count() > 1) std::this_thread::yield();
  old.reset();
}

void JCall::DetachObserver() {
  // On the signalling thread itself there is nothing to wait for: the running observer call is the
  // caller. The fact is remembered in detachedOnSignaller_ because the destructor, which runs on
  // the worker, must make the same choice.
  const bool onSignaller = signaller_ != nullptr && signaller_->IsCurrent();
  {
    std::lock_guard<std::mutex> guard(signalLock_);
    observerClosed_ = true;
    if (onSignaller) detachedOnSignaller_ = true;
  }
  if (signaller_ == nullptr) return;
  if (onSignaller) {
    signaller_->Clear(this);
  } else {
    signaller_->ClearAndWait(this);
  }
}

// --- setters ---

int JCall::SetStunServer(const char* server) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (PeerKind() == kPeerNoNetwork || server == nullptr || *server == '\0') return -3;
  // OnMediaStart hands the transport a copy of params_, so a change during a call would not reach
  // it; hence -4 unless the media is idle.
  if (MediaState() != kMediaIdle) return -4;
  params_.stunServer = server;
  return 0;
}

int JCall::SetRelayServers(const char* servers, int flag, const std::uint8_t key[16]) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (PeerKind() == kPeerNoNetwork) return -3;
  if (MediaState() != kMediaIdle) return -4;
  params_.relayServers = servers != nullptr ? servers : "";
  params_.relayFlag = flag;
  // A null key leaves the earlier one in place, whereas a null server list empties the list.
  if (key != nullptr) std::memcpy(params_.relayKey.data(), key, params_.relayKey.size());
  return 0;
}

int JCall::SetProxy(int type, const char* address, const char* user, const char* password) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (PeerKind() == kPeerNoNetwork) return -3;
  if (MediaState() != kMediaIdle) return -4;
  // Types 1 and 2 become 1, types 3 and 4 become 2, and anything else, such as 0 or 5, becomes 0.
  params_.proxyType = (type == 1 || type == 2) ? 1 : (type == 3 || type == 4) ? 2 : 0;
  params_.proxyAddress = address != nullptr ? address : "";
  params_.proxyUser = user != nullptr ? user : "";
  params_.proxyPassword = password != nullptr ? password : "";
  return 0;
}

transport::TransportParams JCall::Params() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return params_;
}

// Gives the values last worked out by Recompute, which are both 0 after a media start until a
// route is found.
void JCall::MediaStateReported(int* audio, int* video) const {
  std::lock_guard<std::mutex> guard(stateLock_);
  if (audio != nullptr) *audio = reportedAudio_;
  if (video != nullptr) *video = reportedVideo_;
}

// --- received texts ---

void JCall::ProcessSignalling(const char* text) {
  if (PeerKind() == kPeerNoNetwork || text == nullptr) return;
  // A text past the bound is refused before it is read.
  if (strnlen(text, kMaxTextBytes + 1) > kMaxTextBytes) return;
  // The original text is kept beside the parsed one because the transport is handed the text
  // itself.
  const std::string whole(text);
  Json::Value parsed;
  if (!ParseObject(whole, &parsed)) return;
  const Json::Value& root = parsed;

  const bool started = MediaState() == kMediaStarted;
  const Json::Value* agent = ObjectMember(root, "useragent");
  // A null "candidate" counts as none.
  const bool hasCandidate = !root["candidate"].isNull();
  // These flags are set under stateLock_ and acted on after it is released, so neither a post nor
  // the observer call runs with the lock held.
  bool postInfo = false;
  bool postRoutes = false;
  bool remoteSending = false;
  bool sendsAudio = false;
  bool sendsVideo = false;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (agent != nullptr) {
      const Json::Value& voip = (*agent)["voip_ver"];
      const Json::Value& ua = (*agent)["ua_ver"];
      std::uint32_t caps = 0;
      // Only the first complete description is taken: both versions must be strings and the
      // capabilities a valid number. An incomplete one changes nothing and leaves room for a later
      // one.
      if (!infoKnown_ && voip.isString() && ua.isString() && ReadUInt32((*agent)["caps"], &caps)) {
        remoteLibrary_ = voip.asString();
        remoteClient_ = ua.asString();
        remoteCaps_ = caps;
        infoKnown_ = true;
        postInfo = started;
      }
      std::uint32_t state = 0;
      // The first state received counts even if it equals the preset one; after that only a change
      // does. Bits 4 and 8 say that the peer is sending audio and video, so state 5 means audio
      // only.
      if (ReadUInt32((*agent)["state"], &state) && (!remoteStateSeen_ || state != remoteState_)) {
        remoteState_ = state;
        remoteStateSeen_ = true;
        postRoutes = started;
        remoteSending = true;
        sendsAudio = (state & 4) != 0;
        sendsVideo = (state & 8) != 0;
      }
    } else if (!infoKnown_ && hasCandidate) {
      // An older client: it describes itself by nothing but candidates.
      remoteClient_.clear();
      remoteLibrary_.clear();
      remoteCaps_ = VOIP_CAPS_DEFAULT_PEER;
      // 15 sets all four state bits, so both media count as being sent and Recompute can report
      // their routes. remoteStateSeen_ stays false, which lets a real state replace it later.
      remoteState_ = 15;
      infoKnown_ = true;
      postInfo = started;
      postRoutes = started;
    }
  }
  if (postInfo) worker_->Post(this, kMsgPeerInfo);
  if (postRoutes) worker_->PostDelayed(kRoutesDelayMs, this, kMsgRoutes);
  if (remoteSending && observer_ != nullptr) observer_->OnJCallRemoteSending(PeerId().c_str(), sendsAudio, sendsVideo);

  ApplyRemoteCaps();

  if (const Json::Value* audio = ObjectMember(root, "audio")) SetPeerAudioCodecs(OfferedNames(*audio, SupportedAudio()));
  if (const Json::Value* video = ObjectMember(root, "video")) {
    const Json::Value* cap = ObjectMember(*video, "cap");
    // The limits are applied before the casts to int, which keeps huge numbers from turning
    // negative: a width of 70000 becomes 65535. Without a "cap" object all four values are 0.
    SetPeerVideoParams(OfferedNames(*video, SupportedVideo()), static_cast<int>(std::min<std::uint32_t>(CapNumber(cap, "width"), 0xFFFF)),
                       static_cast<int>(std::min<std::uint32_t>(CapNumber(cap, "height"), 0xFFFF)),
                       static_cast<int>(std::min<std::uint32_t>(CapNumber(cap, "fps"), 1000)), CapSigned(cap, "cmpl"));
  }

  const Json::Value& candidates = root["candidate"];
  if (candidates.isArray()) {
    for (const Json::Value& c : candidates) {
      if (!c.isObject() || !c["name"].isString()) continue;
      // A name outside the table names no channel.
      const int index = ChannelIndex(c["name"].asString());
      if (index < 0) continue;
      bool enabled;
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        enabled = channels_[index].enabled;
      }
      // A candidate for a channel not yet in use switches that channel on. This is how the
      // separate RTCP channels come into use for peers that offer them.
      if (enabled) continue;
      std::lock_guard<std::mutex> setup(setupLock_);
      // The channel is added before it is marked enabled, so SendPacket does not pick one the
      // transport has yet to learn. Before the media starts there is no transport and only the
      // mark is set; OnMediaStart adds the channel then.
      AddChannelLocked(index);
      std::lock_guard<std::mutex> guard(stateLock_);
      channels_[index].enabled = true;
    }
  }
  if (hasCandidate) {
    std::lock_guard<std::mutex> setup(setupLock_);
    if (transport_) {
      // Candidates from the peer end the hold. The connection is made and older texts delivered
      // before this one, which keeps them in order.
      if (hold_) ConnectQueuedLocked();
      transport_->ReceiveMsg(whole);
    } else if (queued_.size() < kMaxQueuedTexts && queuedBytes_ + whole.size() <= kMaxQueuedBytes) {
      // Kept for ConnectQueuedLocked. A text that would pass the bound on number or on total bytes
      // is dropped.
      queued_.push_back(whole);
      queuedBytes_ += whole.size();
    }
  }
}

void JCall::AddChannelLocked(int index) {
  if (!transport_) return;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // A new channel counts as unconnected until ReceiveNtf hears that it is writable.
    channels_[index].connected = false;
  }
  transport_->AddChannel(kChannelNames[index], this);
}

// Needs setupLock_ held and a transport present. Connect comes before the queued texts, which are
// then delivered in order of arrival. Resetting stateCount_ makes the next outgoing texts carry
// the full description again, and clearing hold_ lets Flush send them.
void JCall::ConnectQueuedLocked() {
  transport_->Connect();
  while (!queued_.empty()) {
    transport_->ReceiveMsg(queued_.front());
    queued_.pop_front();
  }
  queuedBytes_ = 0;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    stateCount_ = 0;
  }
  hold_ = false;
}

void JCall::ApplyRemoteCaps() {
  bool apply;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // The flag is tested and set under one lock, so of several callers only one applies the
    // option. It is set even if there is no video channel yet; OnMediaStart clears it and tries
    // again.
    apply = (remoteCaps_ & VOIP_CAPS_BIT11) != 0 && !encoderOption_;
    if (apply) encoderOption_ = true;
  }
  if (!apply || video_ == nullptr) return;
  // This peer's channel only; a channel made later gets it at the start.
  const int channel = VideoChannel();
  if (channel != -1) video_->SetChannelEncoderOption(channel, EncoderOptionForPeer(VOIP_CAPS_BIT11));
}

void JCall::StartConnectivity() {
  std::lock_guard<std::mutex> setup(setupLock_);
  // Without a hold there is nothing to release, so a repeated call has no effect.
  if (!hold_) return;
  if (transport_) {
    ConnectQueuedLocked();
  } else {
    std::lock_guard<std::mutex> guard(stateLock_);
    stateCount_ = 0;
  }
  hold_ = false;
}

// --- media start and stop ---

int JCall::OnMediaStart(int hold) {
  if (PeerKind() == kPeerNoNetwork) return 0;
  meter_.Reset();
  // A phone peer is never held; it connects at once.
  if (PeerKind() == kPeerPhone) hold = 0;
  bool infoKnown;
  {
    std::lock_guard<std::mutex> setup(setupLock_);
    hold_ = hold != 0;
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      stateCount_ = 0;
      for (Channel& c : channels_) {
        // Route 1 stands for no connection; Recompute and ApplySending treat it so.
        c.connected = false;
        c.route = 1;
      }
      audioRoute_ = 1;
      videoRoute_ = 1;
      reportedAudio_ = 0;
      reportedVideo_ = 0;
      infoKnown = infoKnown_;
    }
    // A transport left from an earlier start is stopped and gone before the new one is made.
    DropTransportLocked();
    transport::TransportParams params = params_;
    std::unique_ptr<transport::JTransport> made;
    try {
      made = makeTransport_ ? makeTransport_(params)
                            : std::make_unique<transport::JTransport>(std::string(), params, TransportLookup(debug_));
    } catch (const std::exception&) {
      made.reset();
    }
    if (!made) return -1;
    {
      std::lock_guard<std::mutex> guard(transportLock_);
      // Each change of the pointer happens under both setupLock_ and transportLock_, so holding
      // either one is enough to read it.
      transport_ = std::move(made);
    }
    transport_->SetNotifyTarget(this);
    transport_->SetMsgSink(this);
    bool added = true;
    for (int i = 0; i < 4; ++i) {
      bool enabled;
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        enabled = channels_[i].enabled;
      }
      if (enabled && !transport_->AddChannel(kChannelNames[i], this)) added = false;
    }
    if (!added) return -1;
    // Queued texts show that the peer has already sent candidates, so a requested hold no longer
    // applies.
    if (!queued_.empty()) hold_ = false;
    if (!hold_) ConnectQueuedLocked();
  }
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // The video channel may have been made since the option was last applied, so it is applied
    // afresh.
    encoderOption_ = false;
  }
  ApplyRemoteCaps();
  // ReceivePkt reads these copies, so it needs no call lock for a packet; -1 makes it leave that
  // engine out.
  voiceChannel_ = VoiceChannel();
  videoChannel_ = VideoChannel();
  started_ = true;
  worker_->Post(this, kMsgHeartbeat);
  // What was learned before the start was not announced then, because ProcessSignalling posts
  // these messages only while the media is started.
  if (infoKnown) {
    worker_->Post(this, kMsgPeerInfo);
    worker_->Post(this, kMsgRoutes);
  }
  return 0;
}

void JCall::OnMediaStop() {
  // Cleared before the transport goes, so packets that arrive during the stop are no longer handed
  // to the engine.
  started_ = false;
  voiceChannel_ = -1;
  videoChannel_ = -1;
  if (PeerKind() == kPeerNoNetwork) return;
  {
    std::lock_guard<std::mutex> setup(setupLock_);
    DropTransportLocked();
  }
  // Timers, flushes and texts not yet handed to the caller go too.
  worker_->Clear(this);
  signaller_->Clear(this);
}

void JCall::OnMediaStateChanged() {
  // Runs under the call lock after each change of the flags.
  audioSendBit_ = AudioSend();
  cameraBit_ = CameraOn();
  worker_->Post(this, kMsgSending);
  worker_->Post(this, kMsgHeartbeat);
}

// --- packets ---

int JCall::SendPacket(int streamKind, int /*channel*/, const void* data, std::size_t length) {
  // Answers 0 only for a peer without network. A packet dropped for lack of a transport or of data
  // still answers 1.
  if (PeerKind() == kPeerNoNetwork) return 0;
  const std::shared_ptr<transport::JTransport> current = CurrentTransport();
  if (!current || data == nullptr || length == 0) return 1;
  int index = 0;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    switch (streamKind) {
      // RTCP uses its own channel once that is enabled and shares the media channel until then.
      case kStreamAudioRtcp: index = channels_[1].enabled ? 1 : 0; break;
      case kStreamVideoRtp: index = 2; break;
      case kStreamVideoRtcp: index = channels_[3].enabled ? 3 : 2; break;
      default: index = 0; break;
    }
  }
  current->SendPkt(static_cast<const std::uint8_t*>(data), length, kChannelNames[index]);
  return 1;
}

void JCall::OnApplicationData(int /*streamKind*/, int /*channel*/, std::uint8_t subType, std::uint32_t name,
                              const std::uint8_t* data, std::uint16_t length) {
  if (PeerKind() == kPeerNoNetwork || !started_) return;
  // The bytes are copied into the message because it is delivered later, on another thread.
  auto msg = std::make_unique<PostMsg>();
  msg->peer = PeerId();
  msg->subtype = subType;
  msg->name = name;
  if (data != nullptr && length > 0) msg->payload.assign(reinterpret_cast<const char*>(data), length);
  PostSignal(kMsgApp, std::move(msg));
}

void JCall::ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) {
  if (data == nullptr || length == 0 || channel.empty()) return;
  const int index = ChannelIndex(channel);
  if (index < 0) return;
  const std::uint64_t now = platform::Clock::TickCount64();
  // Counted before any engine check, so the rate covers packets that are then not passed on.
  meter_.Add(length, now);
  if (index <= 1) {
    const int voice = voiceChannel_;
    if (voice_ != nullptr && voice != -1 && !voice_->TypingNoise()) {
      // The packet's own byte decides, not the channel's name, since RTCP may share the media
      // channel.
      if (IsRtcp(data, length)) {
        voice_->Base()->ReceivedRTCPPacket(voice, data, length);
      } else {
        voice_->Base()->ReceivedRTPPacket(voice, data, length);
      }
    }
  } else {
    const int videoChannel = videoChannel_;
    if (video_ != nullptr && videoChannel != -1) {
      vie::ViEBase* base = video_->Engine()->Base();
      if (IsRtcp(data, length)) {
        base->ReceivedRTCPPacket(videoChannel, data, length);
      } else {
        base->ReceivedRTPPacket(videoChannel, data, length);
      }
    }
  }
  // Audio packets reach this point too, so the rate is also reported while no video arrives.
  const int videoChannel = videoChannel_;
  if (video_ == nullptr || videoChannel == -1) return;
  bool report = false;
  {
    std::lock_guard<std::mutex> guard(rateLock_);
    // The test and the update share one lock, so packets arriving together on two threads give a
    // single report.
    if (now - lastRateReport_ > kRateReportMs) {
      lastRateReport_ = now;
      report = true;
    }
  }
  // The meter's bytes are divided by 1000: 125400 is reported as 125.
  if (report) video_->ReportReceiveRate(videoChannel, static_cast<std::uint32_t>(meter_.Rate(now) / 1000));
}

void JCall::ReceiveNtf(int code, const transport::Notification& data) {
  if (code != transport::kNtfWritable && code != transport::kNtfNotWritable) return;
  const int index = ChannelIndex(data.channel);
  if (index < 0) return;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    Channel& c = channels_[index];
    // When the channel is lost its route number stays, but Recompute ignores it while connected is
    // false.
    c.connected = code == transport::kNtfWritable;
    if (c.connected) {
      // Relayed connections are route 4, UDP or an unnamed protocol is 2, and any other protocol
      // is 3.
      if (data.localType == "relay" || data.localType == "relaypeer") {
        c.route = 4;
      } else if (data.protocol.empty() || data.protocol == "udp") {
        c.route = 2;
      } else {
        c.route = 3;
      }
    }
  }
  worker_->PostDelayed(kRoutesDelayMs, this, kMsgRoutes);
}

// --- outgoing texts ---

std::uint32_t JCall::StateBits() const {
  // With audio and video on, audio being sent and the camera off, the result is 1 + 2 + 4 = 7.
  std::uint32_t bits = 0;
  if (AudioOn()) bits |= 1;
  if (VideoOn()) bits |= 2;
  if (audioSendBit_) bits |= 4;
  if (cameraBit_) bits |= 8;
  return bits;
}

void JCall::WriteState(Json::Value& object) {
  int count;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    count = stateCount_;
  }
  // Only the first kFullStateObjects texts after a connection carry versions, codecs and
  // capabilities; later ones carry the state bits alone. The count rises only with full texts, so
  // it stops at the limit.
  const bool full = count < kFullStateObjects;
  Json::Value agent(Json::objectValue);
  agent["state"] = StateBits();
  if (full) {
    agent["voip_ver"] = LibraryVersionText();
    agent["ua_ver"] = StoredClientVersion();
    agent["caps"] = ComputeMediaCaps(voice_, video_);
  }
  object["useragent"] = agent;
  if (full) {
    Json::Value audio(Json::objectValue);
    audio["codecs"] = NameArray(SupportedAudio());
    object["audio"] = audio;
    Json::Value video(Json::objectValue);
    video["codecs"] = NameArray(SupportedVideo());
    Json::Value cap(Json::objectValue);
    cap["width"] = kDefaultVideoWidth;
    cap["height"] = kDefaultVideoHeight;
    cap["fps"] = kDefaultVideoFps;
    cap["cmpl"] = kDefaultVideoComplexity;
    video["cap"] = cap;
    object["video"] = video;
    std::lock_guard<std::mutex> guard(stateLock_);
    ++stateCount_;
  }
}

// Collects texts into the one object that Flush sends. Candidates are appended, while any other
// member replaces the earlier one: two texts with one candidate each leave two candidates and the
// newer "useragent". The name "candidate" is matched without regard to case, and a value that is
// not an array adds nothing.
void JCall::Merge(const Json::Value& object) {
  std::lock_guard<std::mutex> guard(pendingLock_);
  Json::Value& pending = *pending_;
  if (!pending.isObject()) pending = Json::Value(Json::objectValue);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string name = it.name();
    if (strcasecmp(name.c_str(), "candidate") == 0) {
      Json::Value& list = pending["candidate"];
      if (!list.isArray()) list = Json::Value(Json::arrayValue);
      if (it->isArray()) {
        for (const Json::Value& c : *it) list.append(c);
      }
    } else {
      pending[name] = *it;
    }
  }
}

void JCall::SendMsg(const std::string& /*sender*/, const std::string& text, int /*flags*/) {
  if (text.size() > kMaxTextBytes) return;
  Json::Value object;
  if (!ParseObject(text, &object)) return;
  WriteState(object);
  Merge(object);
  // The delay lets texts that follow closely join the same object and leave together.
  worker_->PostDelayed(kFlushDelayMs, this, kMsgFlush);
}

void JCall::Flush() {
  // During a hold the pending object stays and keeps growing; it goes out with a flush that runs
  // after the hold has ended.
  if (hold_) return;
  std::string text;
  {
    std::lock_guard<std::mutex> guard(pendingLock_);
    Json::Value& pending = *pending_;
    if (pending.isNull() || ((pending.isObject() || pending.isArray()) && pending.empty())) return;
    // Written and cleared under one lock, so a text merged by another thread is either in this
    // output or kept for the next. A flush that finds nothing pending sends nothing.
    text = Json::FastWriter().write(pending);
    if (pending.isObject() || pending.isArray()) pending.clear();
  }
  auto msg = std::make_unique<PostMsg>();
  msg->peer = PeerId();
  msg->text = std::move(text);
  PostSignal(kMsgSignal, std::move(msg));
}

void JCall::Heartbeat() {
  // Peers of other kinds get no heartbeat, and for them no further one is scheduled either.
  if (PeerKind() != kPeerInternet) return;
  Json::Value object(Json::objectValue);
  WriteState(object);
  Merge(object);
  worker_->PostDelayed(kFlushDelayMs, this, kMsgFlush);
  worker_->PostDelayed(kHeartbeatMs, this, kMsgHeartbeat);
}

// --- worker work ---

void JCall::Recompute() {
  int audio, video, newAudio, newVideo;
  bool moved, changed;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    newAudio = channels_[0].connected ? channels_[0].route : 1;
    newVideo = channels_[2].connected ? channels_[2].route : 1;
    // True only when a connection appears or disappears. A change from route 2 to 3 does not count
    // as moved, though it does count as changed.
    moved = (audioRoute_ == 1) != (newAudio == 1) || (videoRoute_ == 1) != (newVideo == 1);
    audioRoute_ = newAudio;
    videoRoute_ = newVideo;
    // A medium the peer is not sending is reported as 0, whatever its route. With remote state 5
    // and both channels relayed, audio is 4 and video 0.
    audio = (remoteState_ & 4) != 0 ? MediaRoute(newAudio) : 0;
    video = (remoteState_ & 8) != 0 ? MediaRoute(newVideo) : 0;
    changed = audio != reportedAudio_ || video != reportedVideo_;
    if (changed) {
      reportedAudio_ = audio;
      reportedVideo_ = video;
    }
  }
  // Called directly on the worker, unlike the state message below, which goes through the
  // signalling thread.
  if (moved && observer_ != nullptr) observer_->OnJCallRoute(PeerId().c_str(), newAudio, newVideo);
  // Sending follows the new routes before the caller hears of them, so a
  // connected state always finds the channels sending.
  ApplySending();
  OnMediaStateChanged();
  if (changed) {
    auto msg = std::make_unique<PostMsg>();
    msg->peer = PeerId();
    msg->audio = audio;
    msg->video = video;
    PostSignal(kMsgState, std::move(msg));
  }
}

void JCall::ApplySending() {
  int audioRoute, videoRoute;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    audioRoute = audioRoute_;
    videoRoute = videoRoute_;
  }
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  const int voice = VoiceChannel();
  if (voice != -1 && voice_ != nullptr) {
    if (AudioSend()) {
      // Sending starts only with a connected route and audio devices present. If the route is lost
      // while sending is on, nothing is stopped here; only switching the sending off does that.
      if (audioRoute != 1 && voice_->HasDevices()) voice_->Base()->StartSend(voice);
    } else {
      voice_->Base()->StopSend(voice);
    }
  }
  const int videoChannel = VideoChannel();
  if (videoChannel != -1 && video_ != nullptr) {
    vie::VideoEngine* engine = video_->Engine();
    if (CameraOn()) {
      if (videoRoute != 1) {
        // The camera's frames feed this channel's encoder while it sends.
        const int capture = video_->CaptureId();
        // Without a capture device the channel still starts sending, just with no camera connected
        // to it.
        if (capture != -1) engine->Capture()->ConnectCaptureDevice(capture, videoChannel);
        engine->Base()->StartSend(videoChannel);
      }
    } else {
      engine->Base()->StopSend(videoChannel);
      engine->Capture()->DisconnectCaptureDevice(videoChannel);
    }
  }
}

void JCall::PublishInfo() {
  auto msg = std::make_unique<PostMsg>();
  msg->peer = PeerId();
  {
    // Copied under the lock, so the versions and capabilities in one message belong together.
    std::lock_guard<std::mutex> guard(stateLock_);
    CopyCut(msg->info.clientVersion, remoteClient_);
    CopyCut(msg->info.libraryVersion, remoteLibrary_);
    msg->info.caps = remoteCaps_;
  }
  PostSignal(kMsgInfo, std::move(msg));
}

void JCall::PostSignal(std::uint32_t id, std::unique_ptr<PostMsg> data) {
  // Ownership passes to the queued message, and OnMessage takes it back.
  signaller_->Post(this, id, data.release());
}

// Serves two threads. The five messages of the first switch run on the worker and carry no data;
// the others run on the signalling thread and carry a PostMsg.
void JCall::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgFlush: Flush(); return;
    case kMsgRoutes: Recompute(); return;
    case kMsgSending: ApplySending(); return;
    case kMsgPeerInfo: PublishInfo(); return;
    case kMsgHeartbeat: Heartbeat(); return;
    default: break;
  }
  // Takes the data back into a smart pointer, so it is freed on every way out, including when the
  // observer has been detached.
  std::unique_ptr<PostMsg> data(static_cast<PostMsg*>(msg->pdata));
  msg->pdata = nullptr;
  if (!data) return;
  IJCall_Observer* observer;
  {
    std::lock_guard<std::mutex> guard(signalLock_);
    if (observerClosed_) return;
    observer = observer_;
  }
  if (observer == nullptr) return;
  // Nothing of this peer is touched from here on: the observer may remove it.
  const char* peer = data->peer.c_str();
  switch (msg->message_id) {
    case kMsgSignal: observer->OnJCallSignal(peer, data->text.c_str()); break;
    case kMsgState: observer->OnJCallState(peer, data->audio, data->video); break;
    case kMsgInfo: observer->OnJCallInfo(peer, data->info); break;
    case kMsgApp: observer->OnJCallApp(peer, data->subtype, data->name, data->payload); break;
    default: break;
  }
}

// --- tests ---

bool JCall::HoldForTest() const {
  // hold_ and the queue are guarded by setupLock_, so this may wait while a transport is being
  // made or dropped.
  std::lock_guard<std::mutex> setup(setupLock_);
  return hold_;
}
std::size_t JCall::QueuedTextsForTest() const {
  std::lock_guard<std::mutex> setup(setupLock_);
  return queued_.size();
}
bool JCall::ChannelEnabledForTest(int index) const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return index >= 0 && index < 4 && channels_[index].enabled;
}
std::uint32_t JCall::RemoteCapsForTest() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return remoteCaps_;
}
std::uint32_t JCall::RemoteStateForTest() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return remoteState_;
}
int JCall::StateCountForTest() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return stateCount_;
}

}  // namespace voip

#pragma GCC diagnostic pop
