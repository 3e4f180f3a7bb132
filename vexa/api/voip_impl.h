// The engine object behind voip::VoIP: two message threads ("voip_worker",
// which creates and deletes the voice and video engines, and "voip_signal"),
// the voice and video wrappers, the engine-level device operations and the
// forwarding of device events to the caller's observer.
//
// The exported voip::VoIP::Create reaches this through VoIPimpl::Create.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/api/call_session_base.h"
#include "vexa/api/voip.h"
#include "vexa/call/device_observers.h"
#include "vexa/call/engine_wrappers.h"
#include "vexa/system/message_thread.h"

namespace voip {

class VoIPimpl : public VoIP,
                 public talk_base::MessageHandler,
                 public IVoEDeviceObserver,
                 public IViEDeviceObserver {
 public:
  // Worker messages.
  enum : std::uint32_t { kMsgCreateEngines = 1, kMsgTeardown = 2 };

  // A new, initialised engine, or null (nothing is left behind).
  static VoIP* Create(SystemObjects* objects, CreatePrms* prms);

  // Tears down on the worker: sessions still listed are destroyed first,
  // then the wrappers and engines; then both threads stop.
  ~VoIPimpl() override;

  std::uint32_t GetCaps() override;
  VoIP_Call* CreateCall(const char* label) override;
  void ReleaseCall(VoIP_Call* call) override;
  void SetObserver(IVoIP_Observer* observer) override;
  int GetAudioDeviceCount(int kind, int* count) override;
  int GetAudioDeviceName(int kind, int index, char* name, int nameSize, char* id, int idSize) override;
  int SetAudioDevice(int kind, const char* id) override;
  int SetVolume(int kind, unsigned volume) override;
  int GetVolume(int kind, unsigned* volume) override;
  int SetMute(int kind, bool mute) override;
  int GetMute(int kind, bool* mute) override;
  int GetLevel(int kind, unsigned* level) override;
  int SetLoudspeaker(bool on) override;
  int GetLoudspeaker(bool* on) override;
  int GetVideoDeviceCount(int* count) override;
  int GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) override;
  int SetVideoDevice(const char* id) override;
  int SetVideoDeviceParams(const char* id, const char* text, int a, int b, int c) override;
  void AddLocalRender(IVoIP_VideoRender* render) override;
  void RemoveLocalRender(IVoIP_VideoRender* render) override;

  void OnMessage(talk_base::Message* msg) override;

  // The voice wrapper's face.
  void OnDeviceEvent(int a, int b) override;
  void OnVolumeChanged(int kind, int kindAgain, float volume) override;
  void OnMuteChanged(int kind, bool muted) override;
  void OnDeviceError(int kind, int code) override;
  void OnDeviceState(int kind, int on) override;
  // The video wrapper's face (its slot 0 is OnDeviceEvent above).
  void OnVideoDeviceEvent(int a, int b) override;
  void OnVideoDeviceState(int a, int b) override;

  talk_base::Thread* Worker() const { return worker_.get(); }
  talk_base::Thread* Signaller() const { return signaller_.get(); }
  const CreatePrms& Params() const { return prms_; }
  VoiceWrapper* Voice() const { return voice_.get(); }
  VideoWrapper* Video() const { return video_.get(); }
  std::size_t CallCount() const;

 private:
  VoIPimpl();
  int Init(SystemObjects* objects, CreatePrms* prms);
  void CreateEngines(int* result);
  void Teardown();
  IVoIP_Observer* Observer() const;

  mutable std::recursive_mutex engineLock_;
  std::unique_ptr<talk_base::Thread> worker_;
  std::unique_ptr<talk_base::Thread> signaller_;
  std::unique_ptr<VoiceWrapper> voice_;
  std::unique_ptr<VideoWrapper> video_;
  IVoIP_Observer* observer_ = nullptr;
  std::unique_ptr<SystemObjects> systemObjects_;
  mutable std::recursive_mutex callLock_;
  std::vector<CallSessionBase*> calls_;
  CreatePrms prms_;
};

}  // namespace voip
