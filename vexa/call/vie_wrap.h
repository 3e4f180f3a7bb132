// The video wrapper: holds the video engine's faces, opens and closes the
// camera, ties each video channel to the transport of its call and relays
// its packets, sets the send codec, fans the camera picture out to the local
// preview renderers, and turns camera events into device-observer events.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/api/voip.h"
#include "vexa/call/engine_wrappers.h"
#include "vexa/call/external_transport.h"
#include "vexa/call/relay_table.h"
#include "vexa/call/video_receive_side.h"
#include "vexa/engine/video_engine.h"
#include "vexa/media/video/frame_callback.h"

namespace voip {

// The camera's picture, and how fast.
inline constexpr int kCaptureWidth = 320;
inline constexpr int kCaptureHeight = 240;
inline constexpr int kCaptureMaxFps = 26;
// Largest RTP packet of a video channel.
inline constexpr unsigned kVideoMtu = 1372;
// Name and id buffers of the camera list.
inline constexpr unsigned kDeviceNameSize = 512;

// The option byte for a channel to a peer with these capabilities.
std::uint8_t EncoderOptionForPeer(std::uint32_t peerCaps);

class ViEWrap final : public vie::TransportExt,
                      public vie::VideoCaptureObserver,
                      public ViEFrameCallback,
                      public VideoWrapper {
 public:
  // Owns the engine; it is deleted after the wrapper let go of it.
  explicit ViEWrap(std::unique_ptr<vie::VideoEngine> engine);
  ~ViEWrap() override;
  ViEWrap(const ViEWrap&) = delete;
  ViEWrap& operator=(const ViEWrap&) = delete;

  // vie::TransportExt: the channel's packets to its call.
  int SendPacket(int channel, const void* data, std::size_t length) override;
  int SendRTCPPacket(int channel, const void* data, std::size_t length) override;
  // vie::VideoCaptureObserver
  void CameraEvent(int code) override;
  // ViEFrameCallback: one captured frame for the previews.
  void DeliverFrame(RawVideoFrame& frame) override;

  // VideoWrapper (the engine object's face)
  void SetNoDevices(bool noDevices) override;
  bool HasDevices() const override;
  int InitBase() override;
  void RegisterCaptureObserver() override;
  void SetVoiceEngine(VoiceWrapper* voice) override;
  void SetDeviceObserver(IViEDeviceObserver* observer) override;
  int NumberOfCaptureDevices() override;
  int GetCameraName(int index, std::string* name, std::string* id) override;
  int SetCamera(const char* id) override;
  int SetCaptureDeviceParams(const char* id, unsigned idLength, const char* title, int window, int x,
                             int y) override;
  void AddLocalRender(IVoIP_VideoRender* render) override;
  void RemoveLocalRender(IVoIP_VideoRender* render) override;

  // The video dispatcher holder: each engine replaces it; teardown clears
  // it with an empty record. A null record changes nothing. 0.
  static int SetVideoSystemObjects(const SystemObjects* objects);

  // The first engine codec with this payload name (any case): 0 or -1.
  int FindCodec(const char* payloadName, vie::VideoCodec* codec);
  // The named codec at that size, complexity and frame rate as the
  // channel's send codec, then the channel's option byte to the engine.
  int SetSendCodec(int channel, const char* payloadName, int width, int height, int complexity, int frameRate);
  // 0 or -1; decoded frames of the channel go to `sink`. `encoderOption` is
  // the option byte of this channel's encoder.
  int CreateChannel(int* channel, IExternalTransport* transport, ViEFrameCallback* sink,
                    std::uint8_t encoderOption = 0);
  // 0, -1 or -2 (not in the table). Returns after the relays through the
  // channel; the last channel's going closes the camera.
  int DeleteChannel(int channel);
  // A new option byte for the channel's encoder (a peer's capabilities
  // learnt after the channel was made): kept for later send-codec changes
  // and handed to the engine at once. 0, or -1 for a channel not made here.
  int SetChannelEncoderOption(int channel, std::uint8_t option);
  // The bytes per second received for the channel's call (kbit/s scale is
  // the caller's): kept as the channel's last report. -1 for an unknown
  // channel. The engine sizes nothing after it yet.
  int ReportReceiveRate(int channel, std::uint32_t rate);
  // The last report of the channel (0 before any).
  std::uint32_t LastReceiveRate(int channel) const;
  // 0, -1 or -3 (no devices).
  int GetVideoDeviceName(int index, std::string* name, std::string* id);
  // 0, -1, -3 (no devices) or -5 (the camera failed to open or start).
  int SetVideoDevice(const char* id);
  // 0, -1 (no device id) or -5.
  int StartCapture();
  void StopCapture();
  // The preview renderers (no entry twice).
  void AddPreview(ViEFrameCallback* sink);
  void RemovePreview(ViEFrameCallback* sink);

  // Channels made from now on keep the engine's own receive side instead of
  // the call library's decode module and render queue (tests of the
  // engine's path).
  void UseEngineReceiveSide(bool on) { engineReceiveSide_ = on; }
  // The channel's receive side (null with the engine's own); valid until
  // the channel is deleted.
  VideoReceiveSide* ReceiveSide(int channel);

  int CaptureId() const;
  std::string CameraDeviceId() const;
  vie::VideoEngine* Engine() const { return engine_.get(); }

 private:
  // Under the capture lock.
  void CloseCamera();
  int OpenCamera(const std::string& id, bool start);

  std::unique_ptr<vie::VideoEngine> engine_;
  vie::ViEBase* base_;
  vie::ViECapture* capture_;
  vie::ViECodec* codec_;
  vie::ViERTP_RTCP* rtp_;

  mutable std::mutex observerLock_;
  IViEDeviceObserver* observer_ = nullptr;

  RelayTable channels_;
  mutable std::mutex optionLock_;
  std::map<int, std::uint8_t> options_;
  std::map<int, std::uint32_t> receiveRates_;  // under optionLock_

  mutable std::mutex captureLock_;
  int captureId_ = -1;
  bool cameraWanted_ = false;
  std::string cameraId_ = "unknown";

  std::mutex previewLock_;
  std::vector<ViEFrameCallback*> previews_;
  RawVideoFrame previewCopy_;

  bool noDevices_ = false;

  std::atomic<bool> engineReceiveSide_{false};
  std::mutex receiveLock_;
  std::map<int, std::unique_ptr<VideoReceiveSide>> receiveSides_;
};

}  // namespace voip
