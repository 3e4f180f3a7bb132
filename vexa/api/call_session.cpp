/*
 * Turns calls that name a peer into work on that peer's JCall: the name is looked up in a map
 * under the session lock, then the call is made directly or sent to the worker thread. A sent
 * message points at data on the sender's stack, which OnMessage reads and fills before Send
 * returns. In the other direction, the OnJCall methods hand a peer's notifications to the
 * registered observer. Destroying a peer detaches its observer first, then closes and deletes it
 * on the worker. The maker at the end builds a session from an engine's threads and wrappers.
 */
#include "vexa/api/call_session.h"

#include <new>
#include <vector>

#include "vexa/api/debug_settings.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/call/voe_wrap.h"

namespace voip {

// A null label becomes an empty string, since a std::string must not be built from a null pointer.
TSession::TSession(Context context, const char* label)
    : context_(std::move(context)), label_(label != nullptr ? label : "") {}

// Takes the whole map out under the lock but destroys the peers after releasing it. DestroyPeer
// waits for other threads, and an observer call still running there may need this lock to finish.
TSession::~TSession() {
  std::map<std::string, JCall*> peers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    peers.swap(peers_);
  }
  for (auto& [id, peer] : peers) DestroyPeer(peer);
}

// The caller must hold lock_ and keep it while using the result, because RemovePeer may delete the
// peer as soon as the lock is free. A null or unknown identifier gives null.
JCall* TSession::Find(const char* peer) {
  if (peer == nullptr) return nullptr;
  auto it = peers_.find(peer);
  return it == peers_.end() ? nullptr : it->second;
}

JCall* TSession::PeerForTest(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Find(peer);
}

// Copies the pointer and lets go of the lock before the forwarder uses it, so an observer can call
// SetObserver from inside a notification without blocking on this non-recursive mutex.
IVoIP_Call_Observer* TSession::Observer() {
  std::lock_guard<std::mutex> guard(observerLock_);
  return observer_;
}

void TSession::DestroyPeer(JCall* peer) {
  // No observer call of the peer runs once this returns (unless this runs
  // inside one of them, which then no longer touches the peer).
  peer->DetachObserver();
  // The peer must already be out of the map, or never have entered it: once Send returns,
  // OnMessage has deleted it and the pointer is dead.
  talk_base::TypedMessageData<JCall*> data(peer);
  context_.worker->Send(this, kMsgDestroyPeer, &data);
}

int TSession::SetObserver(IVoIP_Call_Observer* observer) {
  // The session lock is taken before the observer lock. The forwarders take only the second one,
  // so they cannot form a cycle with this order. A null observer turns the notifications off.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::lock_guard<std::mutex> inner(observerLock_);
  observer_ = observer;
  return 0;
}

// Keeps the session lock from the duplicate check to the insertion, so two threads adding the same
// identifier cannot both succeed. Answers -1 for a null or duplicate identifier and when the peer
// cannot be made.
int TSession::AddPeer(const char* peer, int kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (peer == nullptr || peers_.count(peer) != 0) return -1;
  peerAdd_t add;
  add.peer = peer;
  add.kind = kind;
  talk_base::TypedMessageData<peerAdd_t*> data(&add);
  context_.worker->Send(this, kMsgAddPeer, &data);
  if (add.result == nullptr) return -1;
  try {
    peers_.emplace(add.peer, add.result);
  } catch (const std::bad_alloc&) {
    // The peer exists but the map has no room for it, so nothing else would ever destroy it.
    DestroyPeer(add.result);
    return -1;
  }
  return 0;
}

void TSession::RemovePeer(const char* peer) {
  JCall* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    found = Find(peer);
    if (found == nullptr) return;
    // Erased before it is destroyed, so no later lookup can reach it, and a second RemovePeer for
    // the same identifier finds nothing and returns.
    peers_.erase(peer);
  }
  // Outside the session lock: an observer call of this peer that is running
  // may still call the session while the peer waits for it to end.
  DestroyPeer(found);
}

// -1 means an unknown peer. The peer's own refusals come through unchanged: -3 for a peer without
// network or an empty server, -4 once its media is no longer idle.
int TSession::SetStunServer(const char* peer, const char* server) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->SetStunServer(server) : -1;
}

int TSession::SetRelayServers(const char* peer, const char* servers, int flag, const std::uint8_t key[16]) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->SetRelayServers(servers, flag, key) : -1;
}

int TSession::SetProxy(const char* peer, int type, const char* address, const char* user, const char* password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->SetProxy(type, address, user, password) : -1;
}

// Runs on the caller's thread, not on the worker, and ignores an unknown peer.
void TSession::ProcessSignalling(const char* peer, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (JCall* p = Find(peer)) p->ProcessSignalling(text);
}

int TSession::GetCallState(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->MediaState() : -1;
}

// The caller waits with the session lock held, so the peer cannot be removed between the lookup
// and StartMedia on the worker. The answer is StartMedia's, or -1 for an unknown peer.
int TSession::StartCall(const char* peer, int flag) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  callStart_t start;
  start.peer = p;
  start.flag = flag;
  talk_base::TypedMessageData<callStart_t*> data(&start);
  context_.worker->Send(this, kMsgStartPeer, &data);
  return start.result;
}

void TSession::StopCall(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return;
  callStop_t stop;
  stop.peer = p;
  talk_base::TypedMessageData<callStop_t*> data(&stop);
  context_.worker->Send(this, kMsgStopPeer, &data);
}

void TSession::StartConnectivity(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (JCall* p = Find(peer)) p->StartConnectivity();
}

// For an unknown peer the outputs are left untouched. Either output pointer may be null, which the
// peer checks.
int TSession::GetMediaState(const char* peer, int* audio, int* video) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  p->MediaStateReported(audio, video);
  return 0;
}

int TSession::SetAudioSend(const char* peer, bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  p->SetAudioSend(on);
  return 0;
}

// An unknown peer answers 0, the same as a peer whose sending is off.
int TSession::GetAudioSend(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr && p->AudioSend() ? 1 : 0;
}

int TSession::SetVideoSend(const char* peer, bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->EnableVideo(on) : -1;
}

int TSession::GetVideoSend(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr && p->CameraOn() ? 1 : 0;
}

// Local renders belong to the engine's video wrapper rather than to a peer; the identifier is only
// checked for existence. Without video or with a null render nothing is added, and the answer is
// still 0.
int TSession::AddLocalRender(const char* peer, IVoIP_VideoRender* render) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Find(peer) == nullptr) return -1;
  if (context_.video != nullptr && render != nullptr) context_.video->AddLocalRender(render);
  return 0;
}

int TSession::RemoveLocalRender(const char* peer, IVoIP_VideoRender* render) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Find(peer) == nullptr) return -1;
  if (context_.video != nullptr && render != nullptr) context_.video->RemoveLocalRender(render);
  return 0;
}

int TSession::AddRemoteRender(const char* peer, IVoIP_VideoRender* render) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  p->AddFrameSink(render);
  return 0;
}

int TSession::RemoveRemoteRender(const char* peer, IVoIP_VideoRender* render) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  p->RemoveFrameSink(render);
  return 0;
}

int TSession::SendAppPacket(const char* peer, int subtype, std::uint32_t name, const void* data, int length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  // Checked before the cast, which would turn -1 into a huge size. The subtype is cut to eight
  // bits, so 300 arrives as 300 - 256 = 44.
  if (length < 0) return -2;
  return p->SendRtcpApp(static_cast<std::uint8_t>(subtype), name, data, static_cast<std::size_t>(length));
}

int TSession::SendDtmf(const char* peer, int event, int payloadType) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr ? p->SendDtmf(event, payloadType) : -1;
}

int TSession::PlayDtmfTone(const char* peer, int event, int lengthMs, int attenuationDb) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  // The tone needs running media, so -4 tells that case from the -1 of an unknown peer, a missing
  // voice wrapper or a refusal by the engine.
  if (p->MediaState() != kMediaStarted) return -4;
  if (context_.voice == nullptr) return -1;
  return context_.voice->Dtmf()->PlayDtmfTone(event, lengthMs, attenuationDb) == 0 ? 0 : -1;
}

int TSession::PlayPcm(const char* peer, int rateKHz, void* data, int length, bool loop) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr || length < 0) return -1;
  return p->PlayPcm(rateKHz, data, static_cast<std::size_t>(length), loop);
}

int TSession::StopPcm(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (JCall* p = Find(peer)) p->StopPcm();
  return -1;
}

int TSession::StopPcmPlayback(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  if (p == nullptr) return -1;
  p->StopPcm();
  return 0;
}

int TSession::IsPcmPlaying(const char* peer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  JCall* p = Find(peer);
  return p != nullptr && p->PcmPlaying() ? 1 : 0;
}

// Runs on the worker while the sender waits, often with lock_ held. Nothing here may take the
// session lock, or both threads would wait for each other. The message data stays the sender's and
// is not freed here.
void TSession::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgAddPeer: {
      peerAdd_t* add = static_cast<talk_base::TypedMessageData<peerAdd_t*>*>(msg->pdata)->data();
      // The session passes itself as the peer's observer. A failed allocation leaves a null
      // result, which AddPeer reports as -1.
      add->result = new (std::nothrow) JCall(this, context_.signaller, context_.worker, context_.voice,
                                             context_.video, add->kind, add->peer, context_.debug,
                                             context_.makeTransport);
      break;
    }
    case kMsgDestroyPeer: {
      JCall* peer = static_cast<talk_base::TypedMessageData<JCall*>*>(msg->pdata)->data();
      // Close comes first because the peer's destructor counts on the media being stopped already.
      peer->Close();
      delete peer;
      break;
    }
    case kMsgStartPeer: {
      callStart_t* start = static_cast<talk_base::TypedMessageData<callStart_t*>*>(msg->pdata)->data();
      start->result = start->peer->StartMedia(start->flag);
      break;
    }
    case kMsgStopPeer: {
      callStop_t* stop = static_cast<talk_base::TypedMessageData<callStop_t*>*>(msg->pdata)->data();
      stop->peer->StopBySession();
      break;
    }
    default:
      break;
  }
}

// Forwarders: the observer is read under its lock and called without it.
void TSession::OnJCallState(const char* peer, int audio, int video) {
  if (IVoIP_Call_Observer* o = Observer()) o->OnPeerState(this, peer, audio, video);
}

// The observer gets a pointer into the message's data, which is freed after the call, so it must
// copy what it wants to keep.
void TSession::OnJCallInfo(const char* peer, const PeerInfo& info) {
  if (IVoIP_Call_Observer* o = Observer()) o->OnPeerInfo(this, peer, &info);
}

int TSession::OnJCallSignal(const char* peer, const char* text) {
  IVoIP_Call_Observer* o = Observer();
  return o != nullptr ? o->OnSignallingData(this, peer, text) : 0;
}

void TSession::OnJCallApp(const char* /*peer*/, int subtype, std::uint32_t name, const std::string& payload) {
  if (IVoIP_Call_Observer* o = Observer()) {
    // An empty payload is passed as a null pointer with length 0.
    o->OnAppPacket(this, subtype, name, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()));
  }
}

// Not passed on to the caller. The peer calls this on the worker, perhaps while a session
// operation waits for that thread with lock_ held, so a body here must not take the session lock.
void TSession::OnJCallRoute(const char* /*peer*/, int /*audio*/, int /*video*/) {}

void TSession::OnJCallRemoteSending(const char* /*peer*/, bool /*audio*/, bool /*video*/) {}

CallSessionMaker RealCallSessionMaker(JTransportMaker makeTransport) {
  return [makeTransport](VoIPimpl* engine, const char* label) -> CallSessionBase* {
    if (engine == nullptr) return nullptr;
    TSession::Context context;
    context.worker = engine->Worker();
    context.signaller = engine->Signaller();
    // A failed cast gives null, which stands for an engine without that part; PlayDtmfTone and the
    // local render methods check for it.
    context.voice = dynamic_cast<VoEWrap*>(engine->Voice());
    context.video = dynamic_cast<ViEWrap*>(engine->Video());
    context.debug = DebugLookup{&GetDebugString, &GetDebugInt};
    context.makeTransport = makeTransport;
    return new (std::nothrow) TSession(std::move(context), label);
  };
}

}  // namespace voip
