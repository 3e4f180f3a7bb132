// A recording fake of the call library (vexa/api/voip.h) for the call
// engine's tests: a concrete engine (FakeVoIP), call session (FakeVoIPCall)
// and renderer (FakeVideoRender) that write every call with its arguments,
// in order, into a journal, answer from a script, and keep the library's
// order rules (a second AddPeer of a peer gives -1; server setters after
// StartCall give -4, on an offline peer -3).
//
// Threads: the fake may be called from any thread. Every observer callback
// is raised on the engine's callback thread, never on the caller's; Drain()
// waits until the callbacks posted so far have run. ReleaseCall drains
// before it destroys the session, so no callback outlives its session.
//
// Two engines can be paired (FakeVoIP::Pair): a session's StartCall hands
// a signalling text to its observer; the caller carries it to the other
// side's ProcessSignalling. Once the peers of both sides have started and
// each has processed one text of the other side, both report connected
// (OnPeerState audio 2, video 2 while sending video, else 0).
//
// Live engines, sessions and renders are counted (Live*()).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vexa/api/voip.h"

namespace velkin_test {

// Every recorded call, in order: "<object>.<Operation>(<arguments>)".
class FakeVoipJournal {
 public:
  // Takes the text by value and moves it in. Entries added from several threads stand in the order
  // in which those threads got the lock.
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
  }
  // Hands out a copy, so a test can walk the entries while other threads go on adding.
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }
  // Entries that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : Entries()) {
      // `compare` clamps to the entry's length, so an entry shorter than the prefix simply fails
      // to match. With("engine.Set") finds "engine.SetMute(0,1)" but not "engine.GetMute(0)".
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    }
    return out;
  }
  // Compares the whole text, arguments included: Has("engine.GetLevel") is false where
  // "engine.GetLevel(0)" was recorded. Use With() to match on the operation alone.
  bool Has(const std::string& entry) const {
    for (auto& e : Entries()) {
      if (e == entry) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

// Formats "name(a,b,c)"; a null text prints as "null".
namespace fake_voip_detail {
// Overload for C strings. It is preferred over the template below for `const char*` arguments,
// which keeps a null pointer from reaching `operator<<`.
inline void Put(std::ostringstream& out, const char* text) { out << (text ? text : "null"); }
inline void Put(std::ostringstream& out, bool value) { out << (value ? 1 : 0); }
// Everything else goes through the stream's default format, so a float prints without trailing
// zeros: 1.0f becomes "1" and 0.5f becomes "0.5". Expected entries in tests must be written that
// way.
template <typename T>
void Put(std::ostringstream& out, const T& value) {
  out << value;
}
// Folds over the arguments from left to right; `index` is 0 for the first one, so a comma goes
// before each later one. Call("engine", "SetAudioDevice", 0, id) with a null id gives
// "engine.SetAudioDevice(0,null)".
template <typename... Args>
std::string Call(const char* object, const char* name, const Args&... args) {
  std::ostringstream out;
  out << object << '.' << name << '(';
  int index = 0;
  ((out << (index++ ? "," : ""), Put(out, args)), ...);
  out << ')';
  return out.str();
}
// Turns null into an empty string for storing and comparing. Put() differs: it keeps null visible
// in the journal as "null".
inline std::string Text(const char* text) { return text ? text : ""; }
}  // namespace fake_voip_detail

// One thread that runs posted callbacks in order.
class FakeCallbackThread {
 public:
  FakeCallbackThread() : thread_([this] { Run(); }) {}
  // Asks the thread to stop and joins it. Run() looks at the queue before it leaves, so callbacks
  // still queued are run first, and whatever they use must be alive until the join returns.
  ~FakeCallbackThread() {
    {
      // The flag changes under the lock so that the thread can't test its wait condition, miss the
      // change and then sleep through the notification.
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FakeCallbackThread(const FakeCallbackThread&) = delete;
  FakeCallbackThread& operator=(const FakeCallbackThread&) = delete;

  // Can be called from inside a callback as well, because Run() doesn't hold the lock while work
  // runs. The new work then goes behind what is already queued.
  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  // Waits until every callback posted before the call has run. Must not be
  // called from the callback thread itself (it returns at once there).
  void Drain() {
    // On the callback thread the wait could not end: `running_` stays true until the very callback
    // that is waiting has returned.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock<std::mutex> guard(lock_);
    // An empty queue alone is not enough, since the last callback is taken off the queue before it
    // runs; `running_` covers that span. Callbacks posted during the wait are waited for too, as
    // the queue has to be empty.
    done_.wait(guard, [this] { return queue_.empty() && !running_; });
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  // Thread body. It holds the lock except while a callback runs, so the callback may post more
  // work or take other locks without blocking those who post.
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      // The work is moved out before the lock is dropped, because a Post() during the run may
      // change the deque.
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock hold as the pop. Otherwise Drain() could see an empty queue and an
      // idle thread while this callback had yet to run.
      running_ = true;
      guard.unlock();
      work();
      guard.lock();
      running_ = false;
      // Drain()'s condition can hold only once the queue is empty, so waiters are not woken
      // between callbacks.
      if (queue_.empty()) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest stands
};

// Scripted answers of one engine.
struct FakeVoipScript {
  // Indexed by the `kind` argument of the audio device calls. It also bounds the index
  // GetAudioDeviceName accepts: with a count of 1, index 0 is answered and index 1 gives -1.
  int audioDeviceCount[2] = {1, 1};  // record, playback
  int videoDeviceCount = 1;
  std::string refusedDeviceId;   // SetAudioDevice / SetVideoDevice with it give -1
  bool refuseAllDevices = false;  // every device id (also "") gives -1
  std::uint32_t caps = voip::VOIP_CAPS_AUDIO_SUPPORTED | voip::VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE |
                       voip::VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE;
  // StartCall copies these two values into the peer's record, so a change made afterwards doesn't
  // reach a peer that has already started. Before StartCall the record holds 0 for both.
  int mediaAudio = voip::VOIP_MEDIA_NOT_CONNECTED;  // GetMediaState until connected
  int mediaVideo = voip::VOIP_MEDIA_NOT_SENT;
  // A value other than 0 is returned as it stands, and the peer goes to VOIP_CALL_FAILED instead
  // of VOIP_CALL_STARTED.
  int startCallResult = 0;  // StartCall's answer when the peer may start
  unsigned level = 0;       // GetLevel
  // Makes CreateCall return null; the attempt is still journaled.
  bool createCallFails = false;
};

class FakeVoIP;
class FakeVoIPCall;

// What two paired engines share.
struct FakeVoipPair {
  // Guards the fields below. CheckConnected holds it while it takes each session's own lock, so a
  // thread that holds a session's lock must not ask for this one, or two threads could block each
  // other.
  std::mutex lock;
  // Not owned. ReleaseCall takes a session out of here before it destroys it, which keeps the
  // pointers valid for whoever holds the lock.
  FakeVoIPCall* calls[2] = {nullptr, nullptr};  // the latest started session of each side
  bool processed[2] = {false, false};           // side i processed a text of the other side
  // Set once, by the check that finds all conditions met, so that each side is told of the
  // connection a single time per pairing.
  bool connected = false;
};

class FakeVoIPCall : public voip::VoIP_Call {
 public:
  struct Peer {
    int kind = 0;
    // StartCall moves it from created to started or failed, and StopCall moves it to stopped from
    // whichever state it is in. No call leads back to created; for that the peer must be removed
    // and added again.
    int state = voip::VOIP_CALL_CREATED;
    std::string stun;
    std::string relays;
    int relayFlag = 0;
    std::uint8_t relayKey[16] = {};
    int proxyType = 0;
    bool audioSend = false;
    bool videoSend = false;
    int mediaAudio = 0;
    int mediaVideo = 0;
    std::vector<std::string> texts;  // processed signalling
    // The renders are borrowed: the session stores and compares the pointers and never releases
    // them.
    std::vector<voip::IVoIP_VideoRender*> localRenders;
    std::vector<voip::IVoIP_VideoRender*> remoteRenders;
  };

  FakeVoIPCall(FakeVoIP* engine, std::string label);
  ~FakeVoIPCall() override;

  // --- voip::VoIP_Call ---
  int SetObserver(voip::IVoIP_Call_Observer* observer) override {
    // Recorded before any check and outside `lock_`, as in the other operations here, so refused
    // calls show up in the journal as well. The journal has a lock of its own.
    Record("SetObserver", observer ? "observer" : "null");
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = observer;
    return 0;
  }
  int AddPeer(const char* peer, int kind) override {
    Record("AddPeer", peer, kind);
    std::lock_guard<std::mutex> guard(lock_);
    // A null name and a second add both give -1. The existing record keeps its kind, state and
    // settings.
    if (peer == nullptr || peers_.count(peer)) return -1;
    Peer p;
    p.kind = kind;
    peers_.emplace(peer, p);
    return 0;
  }
  void RemovePeer(const char* peer) override {
    Record("RemovePeer", peer);
    std::lock_guard<std::mutex> guard(lock_);
    // Erasing drops all of the peer's settings and invalidates pointers from Find(), which is why
    // those are used only while the lock is held.
    if (peer) peers_.erase(peer);
  }
  int SetStunServer(const char* peer, const char* server) override {
    Record("SetStunServer", peer, server);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    // The checks run in a fixed order, and the first that applies decides. An offline peer gives
    // -3 whatever its state, and so does an empty or null server; -4 is left for a peer past the
    // created state.
    if (p->kind == voip::VOIP_PEER_OFFLINE || fake_voip_detail::Text(server).empty()) return -3;
    if (p->state != voip::VOIP_CALL_CREATED) return -4;
    p->stun = server;
    return 0;
  }
  int SetRelayServers(const char* peer, const char* servers, int flag, const std::uint8_t key[16]) override {
    Record("SetRelayServers", peer, servers, flag);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    if (p->kind == voip::VOIP_PEER_OFFLINE) return -3;
    if (p->state != voip::VOIP_CALL_CREATED) return -4;
    p->relays = fake_voip_detail::Text(servers);
    p->relayFlag = flag;
    // A null key leaves the stored one unchanged. The key must point to at least 16 readable
    // bytes, and it is not part of the journal entry.
    if (key) std::memcpy(p->relayKey, key, 16);
    return 0;
  }
  int SetProxy(const char* peer, int type, const char* address, const char* user, const char* password) override {
    // The journal shows only whether a password was given: "***" if so, else "null". Address and
    // user are journaled as they are but not kept in the peer's record.
    Record("SetProxy", peer, type, address, user, password ? "***" : "null");
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    if (p->kind == voip::VOIP_PEER_OFFLINE) return -3;
    if (p->state != voip::VOIP_CALL_CREATED) return -4;
    // Folds the type into the record's three values: 1 and 2 become 1, 3 and 4 become 2, anything
    // else becomes 0. Unknown types are accepted too, so the call still returns 0.
    p->proxyType = (type == 1 || type == 2) ? 1 : (type == 3 || type == 4) ? 2 : 0;
    return 0;
  }
  void ProcessSignalling(const char* peer, const char* text) override;
  int GetCallState(const char* peer) override {
    Record("GetCallState", peer);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    return p ? p->state : -1;
  }
  int StartCall(const char* peer, int flag) override;
  void StopCall(const char* peer) override {
    Record("StopCall", peer);
    std::lock_guard<std::mutex> guard(lock_);
    // Works from any state and ignores unknown peers. A stopped peer can't be started again, since
    // StartCall wants the created state and answers -4.
    if (Peer* p = Find(peer)) p->state = voip::VOIP_CALL_STOPPED;
  }
  void StartConnectivity(const char* peer) override { Record("StartConnectivity", peer); }
  int GetMediaState(const char* peer, int* audio, int* video) override {
    Record("GetMediaState", peer);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    // For an unknown peer the outputs are left untouched, so callers must look at the result
    // before they read them.
    if (!p) return -1;
    if (audio) *audio = p->mediaAudio;
    if (video) *video = p->mediaVideo;
    return 0;
  }
  int SetAudioSend(const char* peer, bool on) override { return SetFlag("SetAudioSend", peer, on, &Peer::audioSend); }
  int GetAudioSend(const char* peer) override { return GetFlag("GetAudioSend", peer, &Peer::audioSend); }
  // The flag is read at the moment the pairing connects, to choose the video state that is
  // reported. Changing it later alters GetVideoSend but not the stored media state.
  int SetVideoSend(const char* peer, bool on) override { return SetFlag("SetVideoSend", peer, on, &Peer::videoSend); }
  int GetVideoSend(const char* peer) override { return GetFlag("GetVideoSend", peer, &Peer::videoSend); }
  int AddLocalRender(const char* peer, voip::IVoIP_VideoRender* r) override {
    return Renders("AddLocalRender", peer, r, &Peer::localRenders, true);
  }
  int RemoveLocalRender(const char* peer, voip::IVoIP_VideoRender* r) override {
    return Renders("RemoveLocalRender", peer, r, &Peer::localRenders, false);
  }
  int AddRemoteRender(const char* peer, voip::IVoIP_VideoRender* r) override {
    return Renders("AddRemoteRender", peer, r, &Peer::remoteRenders, true);
  }
  int RemoveRemoteRender(const char* peer, voip::IVoIP_VideoRender* r) override {
    return Renders("RemoveRemoteRender", peer, r, &Peer::remoteRenders, false);
  }
  int SendAppPacket(const char* peer, int subtype, std::uint32_t name, const void* data, int length) override {
    // The payload is copied into the journal before the checks below, so non-null data must be
    // readable for `length` bytes even in a call that gets refused. A negative length is recorded
    // as empty text plus the number.
    Record("SendAppPacket", peer, subtype, NameText(name),
           data ? std::string(static_cast<const char*>(data), length > 0 ? static_cast<std::size_t>(length) : 0)
                : std::string("null"),
           length);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    if (p->state != voip::VOIP_CALL_STARTED) return -4;
    // The payload must come in whole groups of four bytes: 8 is accepted, 6 gives -2. An unknown
    // peer (-1) or one that is not started (-4) is reported ahead of this.
    if (data == nullptr || length <= 0 || length % 4 != 0) return -2;
    return 0;
  }
  int SendDtmf(const char* peer, int event, int payloadType) override {
    Record("SendDtmf", peer, event, payloadType);
    return StartedOnly(peer);
  }
  int PlayDtmfTone(const char* peer, int event, int lengthMs, int attenuationDb) override {
    Record("PlayDtmfTone", peer, event, lengthMs, attenuationDb);
    return StartedOnly(peer);
  }
  // The sample buffer is neither read nor journaled. Unlike the tone calls above, this one needs
  // the peer to exist but not to be started.
  int PlayPcm(const char* peer, int rateKHz, void*, int length, bool loop) override {
    Record("PlayPcm", peer, rateKHz, length, loop);
    std::lock_guard<std::mutex> guard(lock_);
    return Find(peer) ? 0 : -1;
  }
  int StopPcm(const char* peer) override {
    Record("StopPcm", peer);
    // Refuses for every peer, known or not; StopPcmPlayback is the one that can succeed.
    return -1;
  }
  int StopPcmPlayback(const char* peer) override {
    Record("StopPcmPlayback", peer);
    std::lock_guard<std::mutex> guard(lock_);
    return Find(peer) ? 0 : -1;
  }
  int IsPcmPlaying(const char* peer) override {
    Record("IsPcmPlaying", peer);
    return 0;
  }

  // --- test side ---
  // A copy of the peer's record; a default record when there is none.
  Peer PeerRecord(const std::string& peer) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = peers_.find(peer);
    return it == peers_.end() ? Peer{} : it->second;
  }
  const std::string& Label() const { return label_; }
  // Raises observer callbacks as the library would (on the callback thread).
  void RaisePeerState(const std::string& peer, int audio, int video);
  void RaisePeerInfo(const std::string& peer, const voip::PeerInfo& info);
  void RaiseSignallingData(const std::string& peer, const std::string& text);
  void RaiseAppPacket(int subtype, std::uint32_t name, const std::string& data);

  static int Live() { return live_; }
  // Spells the four bytes of the name from the highest to the lowest: 0x41424344 becomes "ABCD".
  static std::string NameText(std::uint32_t name) {
    const char text[4] = {static_cast<char>(name >> 24), static_cast<char>(name >> 16), static_cast<char>(name >> 8),
                          static_cast<char>(name)};
    // The length is passed because the array has no terminator; this also keeps zero bytes in the
    // text.
    return std::string(text, 4);
  }
  // Only the engine destroys a session.
  static void Destroy(FakeVoIPCall* call) { delete call; }

 private:
  friend class FakeVoIP;

  // Defined at the end of the header, since it reaches into the engine, whose class is not
  // complete yet.
  template <typename... Args>
  void Record(const char* name, const Args&... args);
  // The caller must hold `lock_` and keep holding it while it uses the result. Null and unknown
  // names both give null, so callers need one check.
  Peer* Find(const char* peer) {
    if (peer == nullptr) return nullptr;
    auto it = peers_.find(peer);
    return it == peers_.end() ? nullptr : &it->second;
  }
  // The member pointer picks the switch to set, so audio and video share one path. The flag can be
  // set in any call state.
  int SetFlag(const char* name, const char* peer, bool on, bool Peer::*flag) {
    Record(name, peer, on);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    p->*flag = on;
    return 0;
  }
  int GetFlag(const char* name, const char* peer, bool Peer::*flag) {
    Record(name, peer);
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    // An unknown peer reads as 0, the same as a switch that is off; there is no error code here.
    return p && p->*flag ? 1 : 0;
  }
  int Renders(const char* name, const char* peer, voip::IVoIP_VideoRender* r,
              std::vector<voip::IVoIP_VideoRender*> Peer::*list, bool add) {
    Record(name, peer, r ? "render" : "null");
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    auto& v = p->*list;
    if (add) {
      // A render is kept once however often it is added, and a repeated add still returns 0.
      // Removing one that isn't in the list also returns 0.
      if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
    } else {
      v.erase(std::remove(v.begin(), v.end(), r), v.end());
    }
    return 0;
  }
  // Takes the lock itself, so it must be called without it; `lock_` is not recursive. Its callers
  // have recorded the operation already.
  int StartedOnly(const char* peer) {
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    return p->state == voip::VOIP_CALL_STARTED ? 0 : -4;
  }
  // Copies the pointer out under the lock and releases it, so the observer is called with no
  // session lock held and may call back into the session.
  voip::IVoIP_Call_Observer* Observer() {
    std::lock_guard<std::mutex> guard(lock_);
    return observer_;
  }
  // The pairing: after a start or a processed text of the other side.
  void CheckConnected();
  void ReportConnected();

  // Not owned. The engine must outlive the session, whose destructor still writes to the engine's
  // journal.
  FakeVoIP* engine_;
  std::string label_;
  std::mutex lock_;
  voip::IVoIP_Call_Observer* observer_ = nullptr;
  std::map<std::string, Peer> peers_;
  // Overwritten by each successful StartCall, so with several peers the one started last is
  // reported as connected.
  std::string startedPeer_;  // the peer the pairing connects
  inline static std::atomic<int> live_{0};
};

class FakeVoIP : public voip::VoIP {
 public:
  // Give several engines or renderers one journal to get their calls in a single order; with none
  // given the engine makes its own.
  explicit FakeVoIP(FakeVoipScript script = {}, std::shared_ptr<FakeVoipJournal> journal = nullptr)
      : script_(script), journal_(journal ? std::move(journal) : std::make_shared<FakeVoipJournal>()) {
    ++live_;
  }
  ~FakeVoIP() override {
    journal_->Add("engine.~VoIP()");
    // Lets pending callbacks finish while all members are alive and before the engine stops
    // counting as live.
    callbacks_.Drain();
    --live_;
  }

  // Pairs two engines (side 0 and side 1); both must outlive the pairing's use.
  static void Pair(FakeVoIP& a, FakeVoIP& b) {
    // Each pairing starts with fresh shared state. Pair before sessions start or process texts,
    // because they read `pair_` and `side_` without a lock.
    auto pair = std::make_shared<FakeVoipPair>();
    a.pair_ = pair;
    a.side_ = 0;
    b.pair_ = pair;
    b.side_ = 1;
  }

  // --- voip::VoIP ---
  std::uint32_t GetCaps() override {
    journal_->Add("engine.GetCaps()");
    return script_.caps;
  }
  // The session comes back as an owning pointer in effect: it lives until the caller hands it to
  // ReleaseCall. A null label is kept as empty text.
  voip::VoIP_Call* CreateCall(const char* label) override {
    journal_->Add(fake_voip_detail::Call("engine", "CreateCall", label));
    if (script_.createCallFails) return nullptr;
    return new FakeVoIPCall(this, fake_voip_detail::Text(label));
  }
  void ReleaseCall(voip::VoIP_Call* call) override {
    journal_->Add(fake_voip_detail::Call("engine", "ReleaseCall", call ? "call" : "null"));
    if (call == nullptr) return;
    auto* fake = static_cast<FakeVoIPCall*>(call);
    // Must come before the drain. Once unregistered, the session can't be handed a connection
    // report by the other side, so the drain below catches the last one that was posted.
    Unpair(fake);
    // Relies on the caller being on another thread than the callback thread, where Drain() returns
    // without waiting.
    callbacks_.Drain();  // no callback of the session runs after this
    FakeVoIPCall::Destroy(fake);
  }
  void SetObserver(voip::IVoIP_Observer* observer) override {
    journal_->Add(fake_voip_detail::Call("engine", "SetObserver", observer ? "observer" : "null"));
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = observer;
  }
  int GetAudioDeviceCount(int kind, int* count) override {
    journal_->Add(fake_voip_detail::Call("engine", "GetAudioDeviceCount", kind));
    // Cleared before the kind is checked, so a call refused with -2 leaves the count at 0 and not
    // at an old value.
    if (count) *count = 0;
    if (kind != 0 && kind != 1) return -2;
    if (count) *count = script_.audioDeviceCount[kind];
    return 0;
  }
  int GetAudioDeviceName(int kind, int index, char* name, int nameSize, char* id, int idSize) override {
    journal_->Add(fake_voip_detail::Call("engine", "GetAudioDeviceName", kind, index));
    if (kind != 0 && kind != 1) return -2;
    if (index < 0 || index >= script_.audioDeviceCount[kind]) return -1;
    // Name and id get the same text, so index 0 yields "device0" for both, and a test can pass it
    // straight to SetAudioDevice or set it as the refused id.
    const std::string text = "device" + std::to_string(index);
    CopyText(text, name, nameSize);
    CopyText(text, id, idSize);
    return 0;
  }
  int SetAudioDevice(int kind, const char* id) override {
    journal_->Add(fake_voip_detail::Call("engine", "SetAudioDevice", kind, id));
    if (kind != 0 && kind != 1) return -2;
    return Refused(id) ? -1 : 0;
  }
  // Volume and mute are kept per kind and read back by the matching getters, starting from 255 and
  // unmuted. Setting them raises no observer event; tests use the Raise methods for that.
  int SetVolume(int kind, unsigned volume) override { return Stored("SetVolume", kind, volume, volume_); }
  int GetVolume(int kind, unsigned* volume) override { return Loaded("GetVolume", kind, volume, volume_); }
  int SetMute(int kind, bool mute) override { return Stored("SetMute", kind, mute, mute_); }
  int GetMute(int kind, bool* mute) override { return Loaded("GetMute", kind, mute, mute_); }
  int GetLevel(int kind, unsigned* level) override {
    journal_->Add(fake_voip_detail::Call("engine", "GetLevel", kind));
    if (kind != 0 && kind != 1) return -2;
    if (level) *level = script_.level;
    return 0;
  }
  int SetLoudspeaker(bool on) override {
    journal_->Add(fake_voip_detail::Call("engine", "SetLoudspeaker", on));
    loudspeaker_ = on;
    return 0;
  }
  int GetLoudspeaker(bool* on) override {
    journal_->Add("engine.GetLoudspeaker()");
    if (on) *on = loudspeaker_;
    return 0;
  }
  int GetVideoDeviceCount(int* count) override {
    journal_->Add("engine.GetVideoDeviceCount()");
    if (count) *count = script_.videoDeviceCount;
    return 0;
  }
  int GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) override {
    journal_->Add(fake_voip_detail::Call("engine", "GetVideoDeviceName", index));
    if (index < 0 || index >= script_.videoDeviceCount) return -1;
    const std::string text = "camera" + std::to_string(index);
    CopyText(text, name, nameSize);
    CopyText(text, id, idSize);
    return 0;
  }
  int SetVideoDevice(const char* id) override {
    journal_->Add(fake_voip_detail::Call("engine", "SetVideoDevice", id));
    // Having no camera wins over the refused id: with a device count of 0 the answer is -3 for any
    // id.
    if (script_.videoDeviceCount == 0) return -3;
    return Refused(id) ? -1 : 0;
  }
  int SetVideoDeviceParams(const char* id, const char* text, int a, int b, int c) override {
    journal_->Add(fake_voip_detail::Call("engine", "SetVideoDeviceParams", id, text, a, b, c));
    return 0;
  }
  void AddLocalRender(voip::IVoIP_VideoRender* render) override {
    journal_->Add(fake_voip_detail::Call("engine", "AddLocalRender", render ? "render" : "null"));
  }
  void RemoveLocalRender(voip::IVoIP_VideoRender* render) override {
    journal_->Add(fake_voip_detail::Call("engine", "RemoveLocalRender", render ? "render" : "null"));
  }

  // --- test side ---
  FakeVoipJournal& Journal() { return *journal_; }
  // For passing to a second engine or a FakeVideoRender, so that their entries land in the same
  // sequence.
  const std::shared_ptr<FakeVoipJournal>& SharedJournal() const { return journal_; }
  // Gives direct access with no lock, so change the script while no other thread is calling into
  // the engine.
  FakeVoipScript& Script() { return script_; }
  FakeCallbackThread& Callbacks() { return callbacks_; }
  // Waits until the callbacks posted so far have run.
  void Drain() { callbacks_.Drain(); }
  // Raise device events as the library would (on the callback thread).
  void RaiseVolumeChanged(int kind, float volume) {
    // The lambda captures by value because it runs later on the callback thread, when the
    // arguments of this call are gone. `kind` fills both of the first two parameters.
    Raise([=](voip::IVoIP_Observer* o) { o->OnVolumeChanged(kind, kind, volume); });
  }
  void RaiseMuteChanged(int kind, bool muted) {
    Raise([=](voip::IVoIP_Observer* o) { o->OnMuteChanged(kind, muted); });
  }
  void RaiseDeviceError(int kind) {
    Raise([=](voip::IVoIP_Observer* o) { o->OnDeviceError(kind, -5); });
  }

  static int Live() { return live_; }

 private:
  // Sessions use the engine's journal, script, callback thread and pairing state directly.
  friend class FakeVoIPCall;

  // Looks the observer up when the callback runs, not when it is posted. An observer cleared in
  // between is not called, and one set in between gets the event.
  void Raise(std::function<void(voip::IVoIP_Observer*)> call) {
    callbacks_.Post([this, call] {
      voip::IVoIP_Observer* observer;
      {
        // Held just for the copy, so the observer may call SetObserver from within its callback
        // without blocking on this lock.
        std::lock_guard<std::mutex> guard(lock_);
        observer = observer_;
      }
      if (observer) call(observer);
    });
  }
  bool Refused(const char* id) const {
    if (script_.refuseAllDevices) return true;
    // An unset `refusedDeviceId` refuses nothing; without this test a null or empty id would match
    // it.
    return !script_.refusedDeviceId.empty() && fake_voip_detail::Text(id) == script_.refusedDeviceId;
  }
  static void CopyText(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    // Leaves room for the terminator and cuts off the rest: "device0" into a buffer of 4 gives
    // "dev". A null buffer or a size of 0 or less was skipped above.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  // Shared by the volume and mute setters. `kind` is the index into the two slots, so it must be
  // checked before the write; the value type has to match the slot type exactly for T to be
  // deduced.
  template <typename T>
  int Stored(const char* name, int kind, T value, T (&slots)[2]) {
    journal_->Add(fake_voip_detail::Call("engine", name, kind, value));
    if (kind != 0 && kind != 1) return -2;
    slots[kind] = value;
    return 0;
  }
  template <typename T>
  int Loaded(const char* name, int kind, T* out, T (&slots)[2]) {
    journal_->Add(fake_voip_detail::Call("engine", name, kind));
    if (kind != 0 && kind != 1) return -2;
    if (out) *out = slots[kind];
    return 0;
  }
  void Unpair(FakeVoIPCall* call) {
    if (!pair_) return;
    std::lock_guard<std::mutex> guard(pair_->lock);
    // Only clears the slot if it still holds this session, since a session started later on the
    // same side may have taken it over.
    if (pair_->calls[side_] == call) pair_->calls[side_] = nullptr;
  }

  FakeVoipScript script_;
  std::shared_ptr<FakeVoipJournal> journal_;
  std::mutex lock_;
  voip::IVoIP_Observer* observer_ = nullptr;
  unsigned volume_[2] = {255, 255};
  bool mute_[2] = {false, false};
  bool loudspeaker_ = false;
  std::shared_ptr<FakeVoipPair> pair_;
  int side_ = 0;
  inline static std::atomic<int> live_{0};
  // As the last member it is destroyed first, so callbacks that are still queued find the observer
  // pointer and its lock intact.
  FakeCallbackThread callbacks_;  // last: stops first, after a drain
};

// --- FakeVoIPCall, out of line (needs FakeVoIP) ---

inline FakeVoIPCall::FakeVoIPCall(FakeVoIP* engine, std::string label) : engine_(engine), label_(std::move(label)) {
  ++live_;
}

inline FakeVoIPCall::~FakeVoIPCall() {
  engine_->journal_->Add("call.~VoIP_Call()");
  --live_;
}

template <typename... Args>
void FakeVoIPCall::Record(const char* name, const Args&... args) {
  // Every session records under "call", without its label, so entries of two sessions can't be
  // told apart by the prefix.
  engine_->journal_->Add(fake_voip_detail::Call("call", name, args...));
}

inline int FakeVoIPCall::StartCall(const char* peer, int flag) {
  Record("StartCall", peer, flag);
  {
    // This lock is released before the pair's lock is taken below. CheckConnected locks in the
    // order pair, then session, and nesting them the other way here could deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return -1;
    if (p->state != voip::VOIP_CALL_CREATED) return -4;
    if (engine_->script_.startCallResult != 0) {
      // The failure sticks: a second StartCall for this peer finds it no longer in the created
      // state and returns -4, not the scripted result.
      p->state = voip::VOIP_CALL_FAILED;
      return engine_->script_.startCallResult;
    }
    p->state = voip::VOIP_CALL_STARTED;
    p->mediaAudio = engine_->script_.mediaAudio;
    p->mediaVideo = engine_->script_.mediaVideo;
    startedPeer_ = peer;
  }
  const std::string who = peer;
  // Sent whether or not the engine is paired. Side 0 with label "a" sends "fake-signal side=0
  // label=a". As it goes through the callback thread, the observer may get it before or after
  // StartCall returns.
  RaiseSignallingData(who, "fake-signal side=" + std::to_string(engine_->side_) + " label=" + label_);
  if (engine_->pair_) {
    {
      std::lock_guard<std::mutex> guard(engine_->pair_->lock);
      // Registering is what makes this side count as started; a newer session replaces an older
      // one.
      engine_->pair_->calls[engine_->side_] = this;
    }
    // The other side's text may have been processed before this start, in which case nothing else
    // would come along to trigger the check.
    CheckConnected();
  }
  return 0;
}

inline void FakeVoIPCall::ProcessSignalling(const char* peer, const char* text) {
  Record("ProcessSignalling", peer, text);
  const std::string body = fake_voip_detail::Text(text);
  {
    std::lock_guard<std::mutex> guard(lock_);
    Peer* p = Find(peer);
    if (!p) return;
    // Kept for every known peer, before the pairing is looked at, so tests without a pair can
    // inspect the texts as well.
    p->texts.push_back(body);
  }
  if (!engine_->pair_) return;
  // Side 0 counts only texts that begin with "fake-signal side=1", and side 1 those with "side=0".
  // An engine's own text handed back to it is stored but doesn't bring the connection closer.
  const std::string other = "fake-signal side=" + std::to_string(1 - engine_->side_);
  if (body.compare(0, other.size(), other) != 0) return;
  {
    std::lock_guard<std::mutex> guard(engine_->pair_->lock);
    engine_->pair_->processed[engine_->side_] = true;
  }
  CheckConnected();
}

// Runs after each event that may complete the handshake, so the order of starts and texts doesn't
// matter. The engine must be paired, and the caller must hold neither the pair's lock nor a
// session's.
inline void FakeVoIPCall::CheckConnected() {
  FakeVoipPair& pair = *engine_->pair_;
  std::lock_guard<std::mutex> guard(pair.lock);
  // All four conditions are needed. If side 0 has started and processed a text while side 1 has
  // only started, `processed[1]` is false and nothing is reported yet.
  if (pair.connected || !pair.calls[0] || !pair.calls[1] || !pair.processed[0] || !pair.processed[1]) return;
  pair.connected = true;
  // Both sessions are registered under the pair's lock, so neither is
  // released before its report is posted (ReleaseCall drains after it
  // unregisters).
  pair.calls[0]->ReportConnected();
  pair.calls[1]->ReportConnected();
}

inline void FakeVoIPCall::ReportConnected() {
  std::string peer;
  int video = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer = startedPeer_;
    Peer* p = Find(peer.c_str());
    // The peer may have been removed since it started; this side then reports nothing, while the
    // other side still does.
    if (!p) return;
    p->mediaAudio = voip::VOIP_MEDIA_DIRECT_UDP;
    // Stored as well as reported, so that GetMediaState agrees with what the observer is told.
    p->mediaVideo = p->videoSend ? voip::VOIP_MEDIA_DIRECT_UDP : voip::VOIP_MEDIA_NOT_SENT;
    video = p->mediaVideo;
  }
  RaisePeerState(peer, voip::VOIP_MEDIA_DIRECT_UDP, video);
}

// The peer name is copied into the closure and the observer gets a pointer into that copy, valid
// during the callback. The bare `this` holds because ReleaseCall drains before it deletes the
// session.
inline void FakeVoIPCall::RaisePeerState(const std::string& peer, int audio, int video) {
  engine_->callbacks_.Post([this, peer, audio, video] {
    if (auto* o = Observer()) o->OnPeerState(this, peer.c_str(), audio, video);
  });
}

// The struct is copied into the closure, so the caller's own may go away at once; the observer
// sees the address of the copy and must not keep it.
inline void FakeVoIPCall::RaisePeerInfo(const std::string& peer, const voip::PeerInfo& info) {
  engine_->callbacks_.Post([this, peer, info] {
    if (auto* o = Observer()) o->OnPeerInfo(this, peer.c_str(), &info);
  });
}

inline void FakeVoIPCall::RaiseSignallingData(const std::string& peer, const std::string& text) {
  engine_->callbacks_.Post([this, peer, text] {
    if (auto* o = Observer()) o->OnSignallingData(this, peer.c_str(), text.c_str());
  });
}

inline void FakeVoIPCall::RaiseAppPacket(int subtype, std::uint32_t name, const std::string& data) {
  engine_->callbacks_.Post([this, subtype, name, data] {
    if (auto* o = Observer()) {
      // Empty data arrives as a null pointer with length 0, so observers must be ready for null
      // here.
      o->OnAppPacket(this, subtype, name, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
    }
  });
}

// A recording renderer. Each call is journaled as "<name>.<Operation>(...)"
// (name "render" for a top-level renderer, "child" for its child,
// "bitmap" for a bitmap layer); the thread of each call is kept too.
class FakeVideoRender : public voip::IVoIP_VideoRender {
 public:
  // Layer that journals through the render that created it. The render owns it, so a bitmap
  // pointer is dead once the render is released.
  class FakeBitmap : public Bitmap {
   public:
    explicit FakeBitmap(FakeVideoRender* owner) : owner_(owner) {}
    int SetImage(const voip::VoIPImage* image) override {
      // Only the size is recorded, for example "640x480"; the pixels are not looked at.
      owner_->Note("bitmap", "SetImage", image ? std::to_string(image->width) + "x" + std::to_string(image->height)
                                               : std::string("null"));
      return 0;
    }
    int SetVisible(bool on) override { return owner_->Note("bitmap", "SetVisible", on); }
    int SetRect(float x0, float y0, float x1, float y1) override {
      return owner_->Note("bitmap", "SetRect", x0, y0, x1, y1);
    }
    int SetZOrder(int z) override { return owner_->Note("bitmap", "SetZOrder", z); }
    // The getters report success but leave the outputs as they were, so callers have to initialize
    // them.
    int GetRect(float*, float*, float*, float*) override { return 0; }
    int GetZOrder(int*) override { return 0; }
    int SetPixelRect(float l, float t, float w, float h) override {
      return owner_->Note("bitmap", "SetPixelRect", l, t, w, h);
    }
    int GetPixelRect(float*, float*, float*, float*) override { return 0; }
    int SetAnchors(int h, int v) override { return owner_->Note("bitmap", "SetAnchors", h, v); }
    // Modes above 2 are refused with -2 and leave no journal entry; 0 to 2 are recorded and give
    // 0.
    int SetScaleMode(int mode) override { return mode > 2 ? -2 : owner_->Note("bitmap", "SetScaleMode", mode); }
    int GetScaleMode() override { return 0; }
    int SetSourceRect(float x0, float y0, float x1, float y1) override {
      return owner_->Note("bitmap", "SetSourceRect", x0, y0, x1, y1);
    }
    bool GetVisible() override { return false; }
    int Redraw() override { return owner_->Note("bitmap", "Redraw"); }

   private:
    FakeVideoRender* owner_;
  };

  FakeVideoRender(platform::Ref<platform::Object> panel, std::shared_ptr<FakeVoipJournal> journal,
                  FakeVideoRender* parent = nullptr)
      : panel_(std::move(panel)), journal_(std::move(journal)), parent_(parent) {
    ++live_;
  }

  // Ends the object's life: the pointer must not be used after this call. `force` is recorded but
  // changes nothing.
  int Release(bool force) override {
    Note(Name(), "Release", force);
    {
      // The inner scope matters: the guard has to unlock before `delete this` destroys the mutex
      // it refers to.
      std::lock_guard<std::mutex> guard(lock_);
      releaseThread_ = std::this_thread::get_id();
    }
    // Kept outside the object, so a test can check the releasing thread after the render is gone.
    ReleaseThreads().Add(releaseThread_);
    delete this;
    return 0;
  }
  // Checks for a null output (-2), then for being a child itself (-3), then for the scripted
  // failure (-1), and leaves `*child` untouched in each case. The new child shares panel and
  // journal but isn't tracked by its parent, so the caller releases it separately.
  int CreateChild(voip::IVoIP_VideoRender** child) override {
    Note(Name(), "CreateChild");
    if (child == nullptr) return -2;
    if (parent_ != nullptr) return -3;
    if (failChild) return -1;
    *child = new FakeVideoRender(panel_, journal_, this);
    return 0;
  }
  int Reserved() override { return -3; }
  platform::Ref<platform::Object> GetPanel() override { return panel_; }
  int SetObserver(voip::IVoIP_VideoRenderObserver* observer) override {
    Note(Name(), "SetObserver", observer ? "observer" : "null");
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = observer;
    return 0;
  }
  int Start() override { return Note(Name(), "Start"); }
  int Stop() override { return Note(Name(), "Stop"); }
  int SetStreamEnabled(bool on) override {
    enabled_ = on;
    return Note(Name(), "SetStreamEnabled", on);
  }
  bool GetStreamEnabled() override { return enabled_; }
  int SetRect(float x0, float y0, float x1, float y1) override { return Note(Name(), "SetRect", x0, y0, x1, y1); }
  int SetZOrder(int z) override { return Note(Name(), "SetZOrder", z); }
  int GetRect(float*, float*, float*, float*) override { return 0; }
  int GetZOrder(int*) override { return 0; }
  int GetDrawnRect(float*, float*, float*, float*) override { return 0; }
  int GetWindowSize(float* w, float* h) override {
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
  }
  int SetPixelRect(float l, float t, float w, float h) override { return Note(Name(), "SetPixelRect", l, t, w, h); }
  int GetPixelRect(float*, float*, float*, float*) override { return 0; }
  int SetAnchors(int h, int v) override { return Note(Name(), "SetAnchors", h, v); }
  int SetMirror(bool on) override { return Note(Name(), "SetMirror", on); }
  int GetMirror(bool* on) override {
    if (on) *on = false;
    return 0;
  }
  int SetScaleMode(int mode) override { return mode > 2 ? -2 : Note(Name(), "SetScaleMode", mode); }
  int GetScaleMode() override { return 2; }
  int Redraw() override {
    // Returns 1 where most of the recorded operations return 0, so Note's result can't be passed
    // on here.
    Note(Name(), "Redraw");
    return 1;
  }
  int SetIgnoreRotation(bool on) override {
    Note(Name(), "SetIgnoreRotation", on);
    return 1;
  }
  int SetStreamOption(int, int, float, float) override { return -1; }
  Bitmap* CreateBitmap() override {
    Note(Name(), "CreateBitmap");
    // Bitmaps are held by pointer, so the addresses handed out stay valid when the vector grows.
    bitmaps_.push_back(std::make_unique<FakeBitmap>(this));
    return bitmaps_.back().get();
  }
  int DestroyBitmap(Bitmap* bitmap) override {
    Note(Name(), "DestroyBitmap");
    for (auto it = bitmaps_.begin(); it != bitmaps_.end(); ++it) {
      // Matches by address, so a null, foreign or already destroyed bitmap gives -1 without being
      // dereferenced.
      if (it->get() == bitmap) {
        bitmaps_.erase(it);
        return 0;
      }
    }
    return -1;
  }
  // Not journaled. It checks that there is something to draw and answers -2 for null data or a
  // zero size, width or height.
  int PutFrame(const void* data, int size, int width, int height, std::int64_t, int) override {
    if (data == nullptr || size == 0 || width == 0 || height == 0) return -2;
    return 0;
  }

  // Raises the stream-size report on a thread of its own, as the library's
  // render threads do; waits for it.
  void RaiseStreamSize(float width, float height) {
    // The join means the observer has finished when this returns. The caller must therefore not
    // hold a lock that the observer needs.
    std::thread([this, width, height] {
      voip::IVoIP_VideoRenderObserver* observer;
      {
        std::lock_guard<std::mutex> guard(lock_);
        observer = observer_;
      }
      // Called with `lock_` released, so the observer may use SetObserver on this render.
      if (observer) observer->OnStreamSizeChanged(this, width, height);
    }).join();
  }

  // Threads on which renders were released, across all fakes.
  struct ThreadList {
    std::mutex lock;
    std::vector<std::thread::id> ids;
    void Add(std::thread::id id) {
      std::lock_guard<std::mutex> guard(lock);
      ids.push_back(id);
    }
    std::vector<std::thread::id> Get() {
      std::lock_guard<std::mutex> guard(lock);
      return ids;
    }
    // The list is shared by all renders in the process, so a test that counts releases should
    // clear it first.
    void Clear() {
      std::lock_guard<std::mutex> guard(lock);
      ids.clear();
    }
  };
  // A function-local static is created on first use, safely even if several threads get here at
  // once, and outlives the renders that add to it.
  static ThreadList& ReleaseThreads() {
    static ThreadList list;
    return list;
  }
  static int Live() { return live_; }

  // Makes CreateChild answer -1 on a top-level render; a child answers -3 before this is looked
  // at.
  bool failChild = false;

 protected:
  // Protected, so outside code can't delete a render or put one on the stack and has to go through
  // Release().
  ~FakeVideoRender() override { --live_; }

 private:
  const char* Name() const { return parent_ ? "child" : "render"; }
  // Always returns 0, which lets simple setters record the call and return success in one
  // statement.
  template <typename... Args>
  int Note(const char* object, const char* name, const Args&... args) {
    journal_->Add(fake_voip_detail::Call(object, name, args...));
    return 0;
  }

  platform::Ref<platform::Object> panel_;
  std::shared_ptr<FakeVoipJournal> journal_;
  // Serves only as a mark that this is a child and is never dereferenced, so a child may be
  // released after its parent.
  FakeVideoRender* parent_;
  std::mutex lock_;
  voip::IVoIP_VideoRenderObserver* observer_ = nullptr;
  // Atomic because it is read and written without `lock_`.
  std::atomic<bool> enabled_{false};
  std::vector<std::unique_ptr<FakeBitmap>> bitmaps_;
  std::thread::id releaseThread_;
  inline static std::atomic<int> live_{0};
};

}  // namespace velkin_test
