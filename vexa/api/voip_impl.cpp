/*
 * Builds and tears down the call engine, and turns the caller's device requests into calls on a
 * voice and a video wrapper. Create starts two threads, then has the worker build both wrappers
 * while the creating thread waits; the destructor has the worker undo this before the threads go.
 * Device operations run on the calling thread and return early when their wrapper does not exist.
 * Wrapper events come back through this object to the caller's observer. One lock guards the
 * observer, another the session list, and a process-wide one the session maker.
 */
#include "vexa/api/voip_impl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/storage/data_root.h"
#include "vexa/api/debug_settings.h"
#include "vexa/api/video_engine_maker.h"
#include "vexa/api/voice_engine_maker.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/engine/picture_facade.h"
#include "vexa/engine/substrate_log.h"
#include "vexa/system/dispatcher_holders.h"

namespace voip {

namespace {

std::mutex g_sessionMakerLock;
CallSessionMaker g_sessionMaker;
// Set by either setter, even when the maker it was given is empty, so an empty g_sessionMaker does
// not by itself mean that a default may still be installed.
bool g_sessionMakerEverSet = false;

// Hands out a copy, so the caller can run the maker without the lock and a concurrent replacement
// cannot destroy it in mid-call.
CallSessionMaker SessionMaker() {
  std::lock_guard<std::mutex> guard(g_sessionMakerLock);
  return g_sessionMaker;
}

// The typing kind (2) is refused here; it occurs in observer events but has no device to operate
// on.
bool IsDeviceKind(int kind) { return kind == VOIP_DEVICE_RECORD || kind == VOIP_DEVICE_PLAYBACK; }

// The engine's answer for a voice or video engine call: 0, or -1 when the
// engine refused.
int Refused(int result) { return result == 0 ? VOIP_OK : VOIP_FAILED; }

// The volume, mute and level slots: -3 without the voice wrapper, -2 for a
// kind other than recording or playback, else the wrapper's call for the
// kind (-1 when it refuses).
template <class Record, class Playback>
int VoiceByKind(VoiceWrapper* voice, int kind, Record record, Playback playback) {
  if (voice == nullptr) return VOIP_NOT_AVAILABLE;
  if (!IsDeviceKind(kind)) return VOIP_BAD_ARGUMENT;
  // The wrapper's own code is lost here: a result of 0 stays 0, while 5 or -7 both become -1.
  return Refused(kind == VOIP_DEVICE_RECORD ? record(*voice) : playback(*voice));
}

// Sets an output argument to zero before anything can fail; false for a
// null one.
template <class T>
bool Zeroed(T* out) {
  if (out == nullptr) return false;
  *out = T{};
  return true;
}

// Copies `text` into the caller's buffer, cut to size - 1 bytes and
// NUL-terminated; a null buffer or a size of 0 or less writes nothing.
void CopyCut(char* buffer, int size, const std::string& text) {
  if (buffer == nullptr || size <= 0) return;
  // The size is at least 1 here, so the subtraction cannot wrap. For "camera" and a size of 4, n
  // is min(6, 3) = 3 and the buffer gets "cam" and the NUL; a size of 1 gives only the NUL.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Starts a named message thread; null when it cannot.
bool StartThread(std::unique_ptr<talk_base::Thread>& thread, const char* name) {
  thread.reset(new (std::nothrow) talk_base::Thread());
  if (!thread) return false;
  thread->SetName(name, nullptr);
  return thread->Start();
}

}  // namespace

CallSessionMaker SetCallSessionMaker(CallSessionMaker maker) {
  std::lock_guard<std::mutex> guard(g_sessionMakerLock);
  g_sessionMakerEverSet = true;
  // After the swap the parameter holds the former maker, which goes back to the caller so that it
  // can be restored later.
  std::swap(g_sessionMaker, maker);
  return maker;
}

// Takes effect only while no maker has been set by either function; returns false and drops the
// argument otherwise.
bool SetDefaultCallSessionMaker(CallSessionMaker maker) {
  std::lock_guard<std::mutex> guard(g_sessionMakerLock);
  if (g_sessionMakerEverSet) return false;
  g_sessionMakerEverSet = true;
  g_sessionMaker = std::move(maker);
  return true;
}

VoIPimpl::VoIPimpl() {
  std::string temp;
  MakeDefaultLogFolder(temp);
  // One byte is kept for the NUL: a 300-byte folder name is cut to 255 bytes in the 256-byte
  // field.
  const std::size_t n = std::min(temp.size(), sizeof prms_.path - 1);
  std::memcpy(prms_.path, temp.data(), n);
  prms_.path[n] = '\0';
}

VoIP* VoIPimpl::Create(SystemObjects* objects, CreatePrms* prms) {
  vexa::engine::QuietSubstrateLog();
  vexa::engine::InstallPictureFunctions();
  // Both makers must be in place before Init, because its worker message looks them up and fails
  // with -3 when either is empty.
  SetDefaultVoiceWrapperMaker(RealVoiceWrapperMaker());
  SetDefaultVideoWrapperMaker(RealVideoWrapperMaker());
  std::unique_ptr<VoIPimpl> engine(new (std::nothrow) VoIPimpl());
  if (!engine) return nullptr;
  if (ReadDebugSettings() == 0) return nullptr;
  if (prms != nullptr && prms->rtpDump != 0) SetRtpDumpWrite();
  // On failure the unique_ptr runs the destructor, which also removes whatever Init had already
  // built, such as a voice wrapper without its video partner.
  if (engine->Init(objects, prms) != 0) return nullptr;
  return engine.release();
}

int VoIPimpl::Init(SystemObjects* objects, CreatePrms* prms) {
  if (!StartThread(worker_, "voip_worker")) return -1;
  if (!StartThread(signaller_, "voip_signal")) return -1;
  if (prms != nullptr) {
    // The whole structure is replaced, including the default path from the constructor, even when
    // the caller's path is empty.
    prms_ = *prms;
  } else {
    prms_.noDevices = 0;
  }
  if (objects != nullptr) {
    // The engine keeps its own copy, so the caller's structure need not outlive Create.
    systemObjects_ = std::make_unique<SystemObjects>(*objects);
    // The voice layer's and the video layer's platform objects.
    g_coreDispatcher.Offer(systemObjects_.get());
    ViEWrap::SetVideoSystemObjects(systemObjects_.get());
  }
  talk_base::TypedMessageData<int> result(0);
  // Send returns only after the worker has handled the message, so the result may live on this
  // stack and is filled in when it is read below.
  worker_->Send(this, kMsgCreateEngines, &result);
  return result.data();
}

VoIPimpl::~VoIPimpl() {
  // The worker is null when creation failed before Init made it; then there are no engines to
  // remove. Send blocks until Teardown is done, so the thread is not destroyed under it.
  if (worker_) worker_->Send(this, kMsgTeardown, nullptr);
  worker_.reset();
  signaller_.reset();
}

void VoIPimpl::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgCreateEngines:
      // The cast relies on Init being the sender of this message with a TypedMessageData<int>; the
      // teardown message carries no data.
      CreateEngines(&static_cast<talk_base::TypedMessageData<int>*>(msg->pdata)->data());
      break;
    case kMsgTeardown:
      Teardown();
      break;
    default:
      break;
  }
}

// Runs on the worker. Each failure leaves a code in `result` and returns; a wrapper still held by
// a local is destroyed on this thread, while a stored voice_ is left for Teardown.
void VoIPimpl::CreateEngines(int* result) {
  const VoiceWrapperMaker makeVoice = GetVoiceWrapperMaker();
  const VideoWrapperMaker makeVideo = GetVideoWrapperMaker();
  if (!makeVoice || !makeVideo) {
    *result = VOIP_NOT_AVAILABLE;
    return;
  }
  std::unique_ptr<VoiceWrapper> voice = makeVoice();
  if (!voice) {
    *result = VOIP_FAILED;
    return;
  }
  if (const int init = voice->Init(prms_.noDevices != 0); init != 0) {
    *result = init;
    return;
  }
  // Stored before the video part is tried, so a later video failure still leaves the voice wrapper
  // where Teardown finds it.
  voice_ = std::move(voice);
  std::unique_ptr<VideoWrapper> video = makeVideo();
  if (!video) {
    *result = VOIP_FAILED;
    return;
  }
  video->SetNoDevices(prms_.noDevices != 0);
  if (video->InitBase() != 0) {
    *result = VOIP_FAILED;
    return;
  }
  video_ = std::move(video);
  video_->RegisterCaptureObserver();
  *result = VOIP_OK;
  // The video wrapper gets a plain pointer while voice_ keeps ownership, which is why Teardown
  // clears this link before it destroys the voice wrapper.
  video_->SetVoiceEngine(voice_.get());
}

void VoIPimpl::Teardown() {
  // Sessions the caller did not release go before the engines they use.
  std::vector<CallSessionBase*> calls;
  {
    std::lock_guard<std::recursive_mutex> guard(callLock_);
    // Taking the list in one swap lets the sessions be destroyed without holding the lock, and
    // leaves calls_ empty for anything that looks at it meanwhile.
    calls.swap(calls_);
  }
  for (CallSessionBase* call : calls) delete call;
  if (video_) {
    video_->SetVoiceEngine(nullptr);
    video_.reset();
  }
  voice_.reset();
  if (systemObjects_) {
    const SystemObjects none;
    // Empty objects replace the engine's own in both layers before its copy is freed.
    g_coreDispatcher.Offer(&none);
    ViEWrap::SetVideoSystemObjects(&none);
    systemObjects_.reset();
  }
}

IVoIP_Observer* VoIPimpl::Observer() const {
  // The lock covers only reading the pointer. Callers use it after the lock is released, so a slow
  // callback does not hold up SetObserver.
  std::lock_guard<std::recursive_mutex> guard(engineLock_);
  return observer_;
}

std::size_t VoIPimpl::CallCount() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return calls_.size();
}

std::uint32_t VoIPimpl::GetCaps() { return ComputeMediaCaps(voice_.get(), video_.get()); }

VoIP_Call* VoIPimpl::CreateCall(const char* label) {
  const CallSessionMaker make = SessionMaker();
  if (!make) return nullptr;
  // The session is made outside callLock_, and a null label becomes an empty one.
  CallSessionBase* call = make(this, label != nullptr ? label : "");
  if (call == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  try {
    calls_.push_back(call);
  } catch (const std::bad_alloc&) {
    // The session never got into the list, so neither ReleaseCall nor Teardown could find it
    // later; it has to be destroyed here.
    delete call;
    return nullptr;
  }
  return call;
}

void VoIPimpl::ReleaseCall(VoIP_Call* call) {
  if (call == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  // Only a session of this engine's list is destroyed: a second release of
  // the same pointer, or a call of another engine, does nothing.
  auto it = std::find_if(calls_.begin(), calls_.end(), [&](CallSessionBase* c) { return c == call; });
  if (it == calls_.end()) return;
  CallSessionBase* session = *it;
  // Removed before it is destroyed, so the list never holds a dying session. The lock is still
  // held, but it is recursive, so code in the session's destructor may take it again on this
  // thread.
  calls_.erase(it);
  delete session;
}

void VoIPimpl::SetObserver(IVoIP_Observer* observer) {
  std::lock_guard<std::recursive_mutex> guard(engineLock_);
  observer_ = observer;
  // The wrapper reports to this object, not to the caller's observer; a null observer unregisters
  // it. The cast picks the base class the voice wrapper expects, as the line below does for video.
  if (voice_) voice_->SetDeviceObserver(observer != nullptr ? static_cast<IVoEDeviceObserver*>(this) : nullptr);
  if (video_) video_->SetDeviceObserver(observer != nullptr ? static_cast<IViEDeviceObserver*>(this) : nullptr);
}

int VoIPimpl::GetAudioDeviceCount(int kind, int* count) {
  if (!Zeroed(count)) return VOIP_BAD_ARGUMENT;
  if (!voice_) return VOIP_NOT_AVAILABLE;
  // The wrapper fills a local, so the caller's count stays 0 if the wrapper fails after writing
  // something.
  int n = 0;
  int result = 0;
  if (kind == VOIP_DEVICE_RECORD) {
    result = voice_->GetNumOfRecordingDevices(&n);
  } else if (kind == VOIP_DEVICE_PLAYBACK) {
    result = voice_->GetNumOfPlayoutDevices(&n);
  } else {
    return VOIP_BAD_ARGUMENT;
  }
  if (result != 0) return VOIP_FAILED;
  *count = n;
  return VOIP_OK;
}

int VoIPimpl::GetAudioDeviceName(int kind, int index, char* name, int nameSize, char* id, int idSize) {
  if (!voice_) return VOIP_NOT_AVAILABLE;
  if (!IsDeviceKind(kind)) return VOIP_BAD_ARGUMENT;
  std::string deviceName, deviceId;
  // Unlike the volume and mute operations, this returns the wrapper's code unchanged, and both
  // buffers stay untouched unless it is 0.
  const int result = voice_->GetDeviceName(kind, index, &deviceName, &deviceId);
  if (result == 0) {
    CopyCut(name, nameSize, deviceName);
    CopyCut(id, idSize, deviceId);
  }
  return result;
}

int VoIPimpl::SetAudioDevice(int kind, const char* id) {
  if (!voice_) return VOIP_NOT_AVAILABLE;
  if (!IsDeviceKind(kind)) return VOIP_BAD_ARGUMENT;
  return voice_->SetDevice(kind, id != nullptr ? id : "");
}

int VoIPimpl::SetVolume(int kind, unsigned volume) {
  return VoiceByKind(
      voice_.get(), kind, [&](VoiceWrapper& v) { return v.SetMicVolume(volume); },
      [&](VoiceWrapper& v) { return v.SetSpeakerVolume(volume); });
}

int VoIPimpl::GetVolume(int kind, unsigned* volume) {
  // Checked before the wrapper, so a null pointer gives -2 even when there is no voice engine, and
  // a bad kind still leaves 0 in the output.
  if (!Zeroed(volume)) return VOIP_BAD_ARGUMENT;
  return VoiceByKind(
      voice_.get(), kind, [&](VoiceWrapper& v) { return v.GetMicVolume(volume); },
      [&](VoiceWrapper& v) { return v.GetSpeakerVolume(volume); });
}

int VoIPimpl::SetMute(int kind, bool mute) {
  return VoiceByKind(
      voice_.get(), kind, [&](VoiceWrapper& v) { return v.SetSystemInputMute(mute); },
      [&](VoiceWrapper& v) { return v.SetSystemOutputMute(mute); });
}

int VoIPimpl::GetMute(int kind, bool* mute) {
  if (!Zeroed(mute)) return VOIP_BAD_ARGUMENT;
  return VoiceByKind(
      voice_.get(), kind, [&](VoiceWrapper& v) { return v.GetSystemInputMute(mute); },
      [&](VoiceWrapper& v) { return v.GetSystemOutputMute(mute); });
}

int VoIPimpl::GetLevel(int kind, unsigned* level) {
  if (!Zeroed(level)) return VOIP_BAD_ARGUMENT;
  return VoiceByKind(
      voice_.get(), kind, [&](VoiceWrapper& v) { return v.GetSpeechInputLevel(level); },
      [&](VoiceWrapper& v) { return v.GetSpeechOutputLevel(-1, level); });
}

int VoIPimpl::SetLoudspeaker(bool on) {
  if (!voice_) return VOIP_NOT_AVAILABLE;
  return Refused(voice_->SetLoudspeakerStatus(on));
}

int VoIPimpl::GetLoudspeaker(bool* on) {
  if (!Zeroed(on)) return VOIP_BAD_ARGUMENT;
  if (!voice_) return VOIP_NOT_AVAILABLE;
  return Refused(voice_->GetLoudspeakerStatus(on));
}

int VoIPimpl::GetVideoDeviceCount(int* count) {
  if (!Zeroed(count)) return VOIP_BAD_ARGUMENT;
  if (!video_) return VOIP_NOT_AVAILABLE;
  // Running without devices counts as success with a count of 0, not as an error.
  if (!video_->HasDevices()) return VOIP_OK;
  const int n = video_->NumberOfCaptureDevices();
  if (n < 0) return VOIP_FAILED;
  *count = n;
  return VOIP_OK;
}

int VoIPimpl::GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) {
  if (!video_) return VOIP_NOT_AVAILABLE;
  std::string deviceName, deviceId;
  const int result = video_->GetCameraName(index, &deviceName, &deviceId);
  if (result == 0) {
    CopyCut(name, nameSize, deviceName);
    CopyCut(id, idSize, deviceId);
  }
  return result;
}

int VoIPimpl::SetVideoDevice(const char* id) {
  if (!video_) return VOIP_NOT_AVAILABLE;
  return video_->SetCamera(id != nullptr ? id : "");
}

int VoIPimpl::SetVideoDeviceParams(const char* id, const char* text, int a, int b, int c) {
  if (!video_) return VOIP_NOT_AVAILABLE;
  const char* device = id != nullptr ? id : "";
  // The length excludes the NUL: "cam0" is passed with 4, and a null id as an empty text with 0.
  return video_->SetCaptureDeviceParams(device, static_cast<unsigned>(std::strlen(device)), text, a, b, c) == 0
             ? VOIP_OK
             : VOIP_FAILED;
}

void VoIPimpl::AddLocalRender(IVoIP_VideoRender* render) {
  // There is no result to report through, so a missing video wrapper or a null render is silently
  // ignored.
  if (video_ && render != nullptr) video_->AddLocalRender(render);
}

void VoIPimpl::RemoveLocalRender(IVoIP_VideoRender* render) {
  if (video_ && render != nullptr) video_->RemoveLocalRender(render);
}

// Device events: the observer is read under the engine lock and called
// without it; with none set the event is dropped.
void VoIPimpl::OnDeviceEvent(int a, int b) {
  // The pointer is fetched once per event, so the null test and the call use the same value even
  // if SetObserver runs in between.
  if (IVoIP_Observer* o = Observer()) o->OnDeviceEvent(a, b);
}
void VoIPimpl::OnVolumeChanged(int kind, int kindAgain, float volume) {
  if (IVoIP_Observer* o = Observer()) o->OnVolumeChanged(kind, kindAgain, volume);
}
void VoIPimpl::OnMuteChanged(int kind, bool muted) {
  if (IVoIP_Observer* o = Observer()) o->OnMuteChanged(kind, muted);
}
void VoIPimpl::OnDeviceError(int kind, int code) {
  if (IVoIP_Observer* o = Observer()) o->OnDeviceError(kind, code);
}
void VoIPimpl::OnDeviceState(int kind, int on) {
  if (IVoIP_Observer* o = Observer()) o->OnDeviceState(kind, on);
}
void VoIPimpl::OnVideoDeviceEvent(int a, int b) {
  if (IVoIP_Observer* o = Observer()) o->OnVideoDeviceEvent(a, b);
}
void VoIPimpl::OnVideoDeviceState(int a, int b) {
  if (IVoIP_Observer* o = Observer()) o->OnVideoDeviceState(a, b);
}

}  // namespace voip
