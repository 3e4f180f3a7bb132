// The call library's exported surface: the engine (voip::VoIP), one call
// session (voip::VoIP_Call), the video renderer (voip::IVoIP_VideoRender)
// and the callback interfaces the caller implements. The virtual operations
// are declared in the library's slot order; results are int codes (0 success,
// negative failures, see VoIPResult) unless an operation says otherwise.
//
// Threads: the engine and sessions may be called from any thread of the
// caller; observer callbacks arrive on the library's own threads, never on
// the caller's, and must not destroy the engine, release the call they
// report on, or set observers. Device operations take no engine lock.
//
// Only standard headers and the platform's object model are included, so
// the caller's code sees nothing of the library's insides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/core/object.h"

namespace voip {

class VoIP_Call;
class IVoIP_VideoRender;
class IVoIP_VideoRenderObserver;

// Result codes of the library's int operations.
enum VoIPResult : int {
  VOIP_OK = 0,
  VOIP_FAILED = -1,           // the voice or video engine refused, or no such peer
  VOIP_BAD_ARGUMENT = -2,     // a device kind other than 0 or 1, a bad mode, a null out pointer
  VOIP_NOT_AVAILABLE = -3,    // the engine part the operation needs does not exist
  VOIP_WRONG_STATE = -4,      // already started, or not started
  VOIP_DEVICE_FAILED = -5,    // a device failed to open or start
};

// Device kinds of the audio operations and the observer.
enum VoIPDeviceKind : int { VOIP_DEVICE_RECORD = 0, VOIP_DEVICE_PLAYBACK = 1, VOIP_DEVICE_TYPING = 2 };

// Peer kinds of VoIP_Call::AddPeer.
enum VoIPPeerKind : int { VOIP_PEER_INTERNET = 0, VOIP_PEER_PHONE = 1, VOIP_PEER_OFFLINE = 2 };

// A peer's call state (VoIP_Call::GetCallState).
enum VoIPCallState : int {
  VOIP_CALL_FAILED = -1,
  VOIP_CALL_CREATED = 0,
  VOIP_CALL_STARTED = 1,
  VOIP_CALL_STOPPED = 3,
};

// A medium's state (IVoIP_Call_Observer::OnPeerState, VoIP_Call::GetMediaState).
enum VoIPMediaState : int {
  VOIP_MEDIA_NOT_SENT = 0,
  VOIP_MEDIA_NOT_CONNECTED = 1,
  VOIP_MEDIA_DIRECT_UDP = 2,
  VOIP_MEDIA_DIRECT_OTHER = 3,
  VOIP_MEDIA_RELAY = 4,
};

// Capability flags (VoIP::GetCaps, and what peers learn of each other).
inline constexpr std::uint32_t VOIP_CAPS_AUDIO_SUPPORTED = 0x1;
inline constexpr std::uint32_t VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE = 0x2;
inline constexpr std::uint32_t VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE = 0x4;
inline constexpr std::uint32_t VOIP_CAPS_VIDEO_SUPPORTED = 0x100;
inline constexpr std::uint32_t VOIP_CAPS_VIDEO_HAS_CAMERA = 0x200;
inline constexpr std::uint32_t VOIP_CAPS_VIDEO_CAN_SWITCH_ON_FLY = 0x400;
inline constexpr std::uint32_t VOIP_CAPS_BIT11 = 0x800;  // unnamed; always set by this library
// What a peer that never described itself is taken to have.
inline constexpr std::uint32_t VOIP_CAPS_DEFAULT_PEER = 0x307;

// The caller's objects the library needs at creation. The first is the UI
// thread's dispatcher (the library reaches devices through it); the other
// two words are carried along unread.
struct SystemObjects {
  platform::Ref<platform::Object> dispatcher;
  std::uintptr_t word1 = 0;
  std::uintptr_t word2 = 0;
};

// What a peer's client told of itself. The texts are NUL-terminated within
// their 256 bytes when the library writes them; read them through the
// accessors, which never go past the field.
struct PeerInfo {
  char clientVersion[256] = {};
  char libraryVersion[256] = {};
  std::uint32_t caps = 0;

  std::string_view ClientVersion() const { return Bounded(clientVersion); }
  std::string_view LibraryVersion() const { return Bounded(libraryVersion); }

 private:
  static std::string_view Bounded(const char (&field)[256]) {
    const void* end = std::memchr(field, 0, sizeof field);
    return std::string_view(field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field)
                                       : sizeof field);
  }
};

// A still picture handed to a render's bitmap layer: rows of 32-bit pixels
// in B, G, R, A byte order. The library copies what it keeps.
struct VoIPImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
};

// Device events of the engine (implemented by the caller).
class IVoIP_Observer {
 public:
  // 0: the first camera event (its words carry nothing).
  virtual void OnDeviceEvent(int /*a*/, int /*b*/) {}
  // 1: the recording (0) or playback (1) volume changed; the middle integer
  // repeats the kind; the volume is a fraction of 1.0.
  virtual void OnVolumeChanged(int /*kind*/, int /*kindAgain*/, float /*volume*/) {}
  // 2: the recording or playback mute changed.
  virtual void OnMuteChanged(int /*kind*/, bool /*muted*/) {}
  // 3: a runtime recording (0) or playout (1) error, code -5.
  virtual void OnDeviceError(int /*kind*/, int /*code*/) {}
  // 4: the typing-noise state (kind 2, on 1 or 0).
  virtual void OnDeviceState(int /*kind*/, int /*on*/) {}
  // 5: the second camera event.
  virtual void OnVideoDeviceEvent(int /*a*/, int /*b*/) {}
  // 6: a camera state pair.
  virtual void OnVideoDeviceState(int /*a*/, int /*b*/) {}
  // 7: never called.
  virtual void OnReserved() {}
  // 8: never called by the library.
  virtual ~IVoIP_Observer() = default;
};

// Events of one call session (implemented by the caller).
class IVoIP_Call_Observer {
 public:
  // 0: a peer's audio or video media state changed (VoIPMediaState).
  virtual void OnPeerState(VoIP_Call* /*call*/, const char* /*peer*/, int /*audio*/, int /*video*/) {}
  // 1: the remote client's identity became known; `info` lives for the call only.
  virtual void OnPeerInfo(VoIP_Call* /*call*/, const char* /*peer*/, const PeerInfo* /*info*/) {}
  // 2: a signalling text to deliver to the remote side of the peer; the
  // result is ignored.
  virtual int OnSignallingData(VoIP_Call* /*call*/, const char* /*peer*/, const char* /*text*/) { return 0; }
  // 3: an application packet from a started peer: subtype, four-character
  // name ('T','A','L','K' as a big-endian word), payload (null and 0 when empty).
  virtual void OnAppPacket(VoIP_Call* /*call*/, int /*subtype*/, std::uint32_t /*name*/, const char* /*data*/,
                           int /*length*/) {}
  // 4: never called.
  virtual void OnReserved() {}
  // 5: never called by the library.
  virtual ~IVoIP_Call_Observer() = default;
};

// Stream-size reports of a renderer (implemented by the caller).
class IVoIP_VideoRenderObserver {
 public:
  // 0: the stream's size (after rotation) changed.
  virtual void OnStreamSizeChanged(IVoIP_VideoRender* /*render*/, float /*width*/, float /*height*/) {}
  // 1
  virtual ~IVoIP_VideoRenderObserver() = default;
};

// The engine: devices, volume, and the call sessions.
class VoIP {
 public:
  // Creation parameters; with none the engine keeps its defaults.
  struct CreatePrms {
    std::uint8_t noDevices = 0;  // run without audio and video devices
    std::uint8_t second = 0;     // not read
    char path[256] = {};         // NUL-terminated; not read
    std::uint8_t rtpDump = 0;    // record the media packets
    std::uint8_t reserved[256] = {};
  };

  // A new engine, or null. Must not be called on a library thread.
  static VoIP* Create(SystemObjects* objects, CreatePrms* prms);
  // The library's constant version text (the same pointer every time).
  static const char* GetVersionInfo();
  // Stores a copy of the caller's client-version text (sent to peers).
  static void SetVelkinVersion(const char* version);

  // 0: releases the engine; every call must have been released before.
  virtual ~VoIP() = default;
  // 1
  virtual std::uint32_t GetCaps() = 0;
  // 2: a new session, or null when memory runs out.
  virtual VoIP_Call* CreateCall(const char* label) = 0;
  // 3: removes and destroys the session (also one not made here); null does nothing.
  virtual void ReleaseCall(VoIP_Call* call) = 0;
  // 4: the device observer, or null to drop device events.
  virtual void SetObserver(IVoIP_Observer* observer) = 0;
  // 5
  virtual int GetAudioDeviceCount(int kind, int* count) = 0;
  // 6: buffers are cut to size - 1 and NUL-terminated; null buffers skipped.
  virtual int GetAudioDeviceName(int kind, int index, char* name, int nameSize, char* id, int idSize) = 0;
  // 7: "" selects the default device.
  virtual int SetAudioDevice(int kind, const char* id) = 0;
  // 8: 0..255
  virtual int SetVolume(int kind, unsigned volume) = 0;
  // 9
  virtual int GetVolume(int kind, unsigned* volume) = 0;
  // 10
  virtual int SetMute(int kind, bool mute) = 0;
  // 11
  virtual int GetMute(int kind, bool* mute) = 0;
  // 12
  virtual int GetLevel(int kind, unsigned* level) = 0;
  // 13
  virtual int SetLoudspeaker(bool on) = 0;
  // 14
  virtual int GetLoudspeaker(bool* on) = 0;
  // 15
  virtual int GetVideoDeviceCount(int* count) = 0;
  // 16
  virtual int GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) = 0;
  // 17
  virtual int SetVideoDevice(const char* id) = 0;
  // 18
  virtual int SetVideoDeviceParams(const char* id, const char* text, int a, int b, int c) = 0;
  // 19: the renderer receives the camera picture.
  virtual void AddLocalRender(IVoIP_VideoRender* render) = 0;
  // 20
  virtual void RemoveLocalRender(IVoIP_VideoRender* render) = 0;

 protected:
  VoIP() = default;
};

// One call session: the peers of one call, keyed by the caller's UTF-8 peer
// identifier. An unknown peer gives VOIP_FAILED (0 where noted).
class VoIP_Call {
 public:
  // 0: set once, before AddPeer; kept alive by the caller until ReleaseCall.
  virtual int SetObserver(IVoIP_Call_Observer* observer) = 0;
  // 1: -1 for a null or already present peer.
  virtual int AddPeer(const char* peer, int kind) = 0;
  // 2
  virtual void RemovePeer(const char* peer) = 0;
  // 3: "host:port"; -3 for an offline peer or an empty text, -4 once started.
  virtual int SetStunServer(const char* peer, const char* server) = 0;
  // 4: items "UDP:host:port;" / "TCP:host:port;", a flag and a 16-byte key;
  // -3 for an offline peer, -4 once started.
  virtual int SetRelayServers(const char* peer, const char* servers, int flag, const std::uint8_t key[16]) = 0;
  // 5: type 1 or 2 an HTTPS proxy, 3 or 4 SOCKS5, else none; -3/-4 as above.
  virtual int SetProxy(const char* peer, int type, const char* address, const char* user, const char* password) = 0;
  // 6: one received signalling text.
  virtual void ProcessSignalling(const char* peer, const char* text) = 0;
  // 7: VoIPCallState, -1 for no peer.
  virtual int GetCallState(const char* peer) = 0;
  // 8: 0 started, -4 already started, -1 failure. A non-zero flag holds the
  // connectivity checks until the remote side answers.
  virtual int StartCall(const char* peer, int flag) = 0;
  // 9
  virtual void StopCall(const char* peer) = 0;
  // 10: releases a held peer.
  virtual void StartConnectivity(const char* peer) = 0;
  // 11: the last reported media states (VoIPMediaState).
  virtual int GetMediaState(const char* peer, int* audio, int* video) = 0;
  // 12
  virtual int SetAudioSend(const char* peer, bool on) = 0;
  // 13: 0 or 1; 0 for no peer.
  virtual int GetAudioSend(const char* peer) = 0;
  // 14
  virtual int SetVideoSend(const char* peer, bool on) = 0;
  // 15: 0 or 1; 0 for no peer.
  virtual int GetVideoSend(const char* peer) = 0;
  // 16
  virtual int AddLocalRender(const char* peer, IVoIP_VideoRender* render) = 0;
  // 17
  virtual int RemoveLocalRender(const char* peer, IVoIP_VideoRender* render) = 0;
  // 18
  virtual int AddRemoteRender(const char* peer, IVoIP_VideoRender* render) = 0;
  // 19
  virtual int RemoveRemoteRender(const char* peer, IVoIP_VideoRender* render) = 0;
  // 20: the payload length must be a non-zero multiple of 4; -4 unless started.
  virtual int SendAppPacket(const char* peer, int subtype, std::uint32_t name, const void* data, int length) = 0;
  // 21: -4 unless started.
  virtual int SendDtmf(const char* peer, int event, int payloadType) = 0;
  // 22: -4 unless started.
  virtual int PlayDtmfTone(const char* peer, int event, int lengthMs, int attenuationDb) = 0;
  // 23: 16-bit mono PCM at rateKHz.
  virtual int PlayPcm(const char* peer, int rateKHz, void* data, int length, bool loop) = 0;
  // 24: always -1.
  virtual int StopPcm(const char* peer) = 0;
  // 25
  virtual int StopPcmPlayback(const char* peer) = 0;
  // 26: 1 while playing, else 0.
  virtual int IsPcmPlaying(const char* peer) = 0;

 protected:
  VoIP_Call() = default;
  // 27: only VoIP::ReleaseCall destroys a session.
  virtual ~VoIP_Call() = default;
};

// A video surface on a panel of the caller's window, with an optional child
// (the local preview) and bitmap layers. Placements are fractions of the
// panel (0..1).
class IVoIP_VideoRender {
 public:
  // A bitmap layer of a renderer.
  class Bitmap {
   public:
    virtual int SetImage(const VoIPImage* image) = 0;                        // 0
    virtual int SetVisible(bool on) = 0;                                     // 1
    virtual int SetRect(float x0, float y0, float x1, float y1) = 0;         // 2
    virtual int SetZOrder(int z) = 0;                                        // 3
    virtual int GetRect(float* x0, float* y0, float* x1, float* y1) = 0;     // 4
    virtual int GetZOrder(int* z) = 0;                                       // 5
    virtual int SetPixelRect(float left, float top, float width, float height) = 0;      // 6
    virtual int GetPixelRect(float* left, float* top, float* width, float* height) = 0;  // 7
    virtual int SetAnchors(int horizontal, int vertical) = 0;                // 8
    virtual int SetScaleMode(int mode) = 0;                                  // 9
    virtual int GetScaleMode() = 0;                                          // 10
    virtual int SetSourceRect(float x0, float y0, float x1, float y1) = 0;   // 11
    virtual bool GetVisible() = 0;                                           // 12
    virtual int Redraw() = 0;                                                // 13
    virtual ~Bitmap() = default;                                             // 14
  };

  // A new top-level renderer on `panel`, or null.
  static IVoIP_VideoRender* Create(const platform::Ref<platform::Object>& panel);

  IVoIP_VideoRender(const IVoIP_VideoRender&) = default;
  IVoIP_VideoRender& operator=(const IVoIP_VideoRender&) { return *this; }

  // 0: drops one reference; destroyed at 0 or when `force`.
  virtual int Release(bool force) = 0;
  // 1: -2 for a null out pointer, -3 on a child, -1 on failure.
  virtual int CreateChild(IVoIP_VideoRender** child) = 0;
  // 2: reserved; -3.
  virtual int Reserved() = 0;
  // 3: the panel (the parent's for a child).
  virtual platform::Ref<platform::Object> GetPanel() = 0;
  // 4
  virtual int SetObserver(IVoIP_VideoRenderObserver* observer) = 0;
  // 5: drawing on.
  virtual int Start() = 0;
  // 6: drawing off, after the frames in flight.
  virtual int Stop() = 0;
  // 7
  virtual int SetStreamEnabled(bool on) = 0;
  // 8
  virtual bool GetStreamEnabled() = 0;
  // 9
  virtual int SetRect(float x0, float y0, float x1, float y1) = 0;
  // 10
  virtual int SetZOrder(int z) = 0;
  // 11
  virtual int GetRect(float* x0, float* y0, float* x1, float* y1) = 0;
  // 12
  virtual int GetZOrder(int* z) = 0;
  // 13
  virtual int GetDrawnRect(float* x0, float* y0, float* x1, float* y1) = 0;
  // 14
  virtual int GetWindowSize(float* width, float* height) = 0;
  // 15
  virtual int SetPixelRect(float left, float top, float width, float height) = 0;
  // 16
  virtual int GetPixelRect(float* left, float* top, float* width, float* height) = 0;
  // 17: modes 0..6.
  virtual int SetAnchors(int horizontal, int vertical) = 0;
  // 18
  virtual int SetMirror(bool on) = 0;
  // 19
  virtual int GetMirror(bool* on) = 0;
  // 20: 0 stretch, 1 crop, 2 fit; -2 above 2.
  virtual int SetScaleMode(int mode) = 0;
  // 21
  virtual int GetScaleMode() = 0;
  // 22: 1.
  virtual int Redraw() = 0;
  // 23: 1.
  virtual int SetIgnoreRotation(bool on) = 0;
  // 24: -1 (not supported on a panel).
  virtual int SetStreamOption(int a, int b, float c, float d) = 0;
  // 25
  virtual Bitmap* CreateBitmap() = 0;
  // 26
  virtual int DestroyBitmap(Bitmap* bitmap) = 0;
  // 27: -2 for a zero size, width or height or null data.
  virtual int PutFrame(const void* data, int size, int width, int height, std::int64_t timeStamp, int rotation) = 0;

 protected:
  IVoIP_VideoRender() = default;
  // 28: only Release destroys a renderer.
  virtual ~IVoIP_VideoRender() = default;
};

}  // namespace voip
