// CCallEngine: the core's one call engine. It keeps the live calls, makes
// the call library's engine when a call first needs media (through its
// CVoipHolder, which holds it only weakly: the calls' session handles keep
// it alive), routes received signalling to the right call or turns an
// INVITE into a new incoming call, applies device, volume and mute
// settings, and hands the library's volume and mute changes to its owner's
// handlers.
//
// Threading: every ICallEngine operation and every posted task runs on the
// core's root thread, and only there are the call list and the holder
// touched; no lock guards them. The library's device callbacks arrive on
// its threads and only call the handlers (guarded by a lock of their own,
// as is the task poster, which timers and library callbacks use from their
// threads). Calls are released only on the root thread: posted tasks hold
// them weakly.
// Failures: operations answer false; the library's failures leave an error
// code 0..7 (LastError, GetErrorText) for diagnostics.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/p2p/call_engine_interface.h"
#include "core/p2p/voip_holder.h"
#include "vexa/api/voip.h"

namespace p2p {

class CBaseCall;

// The lengths of a call's four timers, in milliseconds.
struct CallTimings {
  std::int64_t ringMs = 90000;       // one-shot: ringing without an answer
  std::int64_t reconnectMs = 10000;  // repeating: a lost connection gives up
  std::int64_t keepAliveMs = 60000;  // repeating: KEEP_ALIVE while connected
  std::int64_t levelMs = 3000;       // repeating: microphone level sampling
};

class CCallEngine : public ICallEngine, public voip::IVoIP_Observer {
 public:
  using CallPtr = std::shared_ptr<CBaseCall>;

  explicit CCallEngine(CallTimings timings = {});
  // Releases the calls (without hanging up or sending), then the holder
  // and the handlers.
  ~CCallEngine() override;
  CCallEngine(const CCallEngine&) = delete;
  CCallEngine& operator=(const CCallEngine&) = delete;

  // --- ICallEngine ---
  bool CreateCall(const ContactPtr& contact, std::int32_t callType, const platform::Guid& callId) override;
  bool CreatePhoneCall(const ContactPtr& contact, const platform::Guid& callId,
                       const XOBRA_CString& phoneNumber) override;
  bool AcceptCall(const platform::Guid& callId, std::int32_t callType) override;
  bool DeclineCall(const platform::Guid& callId) override;
  bool HoldAllCalls(bool hold) override;
  bool HoldCall(const platform::Guid& callId, bool hold) override;
  bool HangupCall(const platform::Guid& callId) override;
  bool OnSignallingMessage(const ContactPtr& contact, const SignallingMessage& message) override;
  bool OnIncomingInvite(const ContactPtr& contact, const InviteRecord& invite) override;
  bool SelectPlaybackDevice(const XOBRA_CString& deviceId) override;
  bool SelectRecordDevice(const XOBRA_CString& deviceId) override;
  bool SelectCaptureDevice(const XOBRA_CString& deviceId) override;
  void SetPlaybackVolume(double percent) override;
  void SetPlaybackMute(bool muted) override;
  void SetRecordMute(bool muted) override;
  bool EnableVideo(const platform::Guid& callId, bool enable) override;
  void SetTaskPoster(const TaskPoster& poster) override;
  void SetVolumeChangedHandler(const VolumeHandler& handler) override;
  void SetPlaybackMuteHandler(const MuteHandler& handler) override;
  void SetRecordMuteHandler(const MuteHandler& handler) override;
  void HangupAllCalls() override;

  // An INVITE that no call claimed: a new incoming call (voice or video).
  virtual bool OnIncomingSession(const ContactPtr& contact, const SignallingMessage& message);
  // Hands `task` to the task poster (any thread); dropped without one.
  virtual void PostTask(const Task& task);

  // --- voip::IVoIP_Observer (the library's threads) ---
  void OnVolumeChanged(int kind, int kindAgain, float volume) override;
  void OnMuteChanged(int kind, bool muted) override;

  // --- services for the calls (root thread) ---
  CVoipHolder::CallHandle LoadVoipEngine(const XOBRA_CString& peerId) { return holder_.LoadVoipEngine(peerId); }
  bool InitAudio() { return holder_.InitAudio(); }
  bool InitVideo() { return holder_.InitVideo(); }
  std::int32_t LastError() const { return holder_.LastError(); }
  XOBRA_CString GetErrorText() const { return holder_.GetErrorText(); }
  std::int32_t GetRecordLevel() { return holder_.GetRecordLevel(); }
  const CallTimings& Timings() const { return timings_; }
  // 32 random bits, never 0: a new call's cookie.
  std::int32_t NewCookie();
  // Removes every call whose local id is `localCallId` (the removal task).
  void RemoveCall(const platform::Guid& localCallId);

  // --- for tests and diagnostics ---
  const std::vector<CallPtr>& Calls() const { return calls_; }
  CallPtr FindCall(const platform::Guid& callId) const;
  const CVoipHolder& Holder() const { return holder_; }

  // True when `message` belongs to `call`: same contact login, the same
  // login record behind both contacts' sessions, and the remote call id or
  // a non-zero cookie equal.
  static bool MatchCall(const CBaseCall& call, const ContactPtr& contact, const SignallingMessage& message);

 private:
  CallPtr FindActiveCall() const;
  // A live call of the same contact that already has the INVITE's remote id.
  bool HasCallFor(const ContactPtr& contact, const SignallingMessage& message) const;
  bool StartIncoming(const ContactPtr& contact, const SignallingMessage& message, const platform::Guid& localId,
                     const InviteRecord* invite);

  const CallTimings timings_;
  std::vector<CallPtr> calls_;
  CVoipHolder holder_;
  std::mutex handlersLock_;
  TaskPoster taskPoster_;
  VolumeHandler volumeChangedHandler_;
  MuteHandler playbackMuteHandler_;
  MuteHandler recordMuteHandler_;
  std::random_device random_;
};

}  // namespace p2p
