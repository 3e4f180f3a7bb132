// One call session: the peers of one call, each a JCall keyed by the
// caller's peer identifier. Operations that make, start, stop or destroy a
// peer run on the engine's "voip_worker" (sent, so the caller waits); the
// others run on the caller's thread under the session lock. The peers'
// notifications reach the caller's observer on "voip_signal".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vexa/api/call_session_base.h"
#include "vexa/api/jcall.h"
#include "vexa/system/message_thread.h"

namespace voip {

class TSession final : public CallSessionBase, public talk_base::MessageHandler, public IJCall_Observer {
 public:
  // Worker messages.
  enum : std::uint32_t { kMsgAddPeer = 0, kMsgDestroyPeer = 1, kMsgStartPeer = 2, kMsgStopPeer = 3 };

  struct peerAdd_t {
    std::string peer;
    int kind = 0;
    JCall* result = nullptr;
  };
  struct callStart_t {
    JCall* peer = nullptr;
    int flag = 0;
    int result = -1;
  };
  struct callStop_t {
    JCall* peer = nullptr;
  };

  // What the session needs of its engine: the two threads, the wrappers and
  // the peers' debug lookup; tests may give their own transport maker.
  struct Context {
    talk_base::Thread* worker = nullptr;
    talk_base::Thread* signaller = nullptr;
    VoEWrap* voice = nullptr;
    ViEWrap* video = nullptr;
    DebugLookup debug;
    JTransportMaker makeTransport;
  };

  TSession(Context context, const char* label);
  ~TSession() override;

  int SetObserver(IVoIP_Call_Observer* observer) override;
  int AddPeer(const char* peer, int kind) override;
  void RemovePeer(const char* peer) override;
  int SetStunServer(const char* peer, const char* server) override;
  int SetRelayServers(const char* peer, const char* servers, int flag, const std::uint8_t key[16]) override;
  int SetProxy(const char* peer, int type, const char* address, const char* user, const char* password) override;
  void ProcessSignalling(const char* peer, const char* text) override;
  int GetCallState(const char* peer) override;
  int StartCall(const char* peer, int flag) override;
  void StopCall(const char* peer) override;
  void StartConnectivity(const char* peer) override;
  int GetMediaState(const char* peer, int* audio, int* video) override;
  int SetAudioSend(const char* peer, bool on) override;
  int GetAudioSend(const char* peer) override;
  int SetVideoSend(const char* peer, bool on) override;
  int GetVideoSend(const char* peer) override;
  int AddLocalRender(const char* peer, IVoIP_VideoRender* render) override;
  int RemoveLocalRender(const char* peer, IVoIP_VideoRender* render) override;
  int AddRemoteRender(const char* peer, IVoIP_VideoRender* render) override;
  int RemoveRemoteRender(const char* peer, IVoIP_VideoRender* render) override;
  int SendAppPacket(const char* peer, int subtype, std::uint32_t name, const void* data, int length) override;
  int SendDtmf(const char* peer, int event, int payloadType) override;
  int PlayDtmfTone(const char* peer, int event, int lengthMs, int attenuationDb) override;
  int PlayPcm(const char* peer, int rateKHz, void* data, int length, bool loop) override;
  int StopPcm(const char* peer) override;
  int StopPcmPlayback(const char* peer) override;
  int IsPcmPlaying(const char* peer) override;

  void OnMessage(talk_base::Message* msg) override;

  // IJCall_Observer
  void OnJCallState(const char* peer, int audio, int video) override;
  void OnJCallInfo(const char* peer, const PeerInfo& info) override;
  int OnJCallSignal(const char* peer, const char* text) override;
  void OnJCallApp(const char* peer, int subtype, std::uint32_t name, const std::string& payload) override;
  void OnJCallRoute(const char* peer, int audio, int video) override;
  void OnJCallRemoteSending(const char* peer, bool audio, bool video) override;

  // Tests: the peer under an identifier (null when absent).
  JCall* PeerForTest(const char* peer);

 private:
  JCall* Find(const char* peer);
  IVoIP_Call_Observer* Observer();
  // Stops and destroys the peer on the worker (one message).
  void DestroyPeer(JCall* peer);

  std::recursive_mutex lock_;
  // The observer has a lock of its own, which nothing holds while waiting
  // for the worker, so a forwarder never waits behind a session operation.
  std::mutex observerLock_;
  IVoIP_Call_Observer* observer_ = nullptr;
  std::map<std::string, JCall*> peers_;
  Context context_;
  std::string label_;
};

// The maker of real sessions for an engine (the one VoIP::Create installs).
CallSessionMaker RealCallSessionMaker(JTransportMaker makeTransport = {});

}  // namespace voip
