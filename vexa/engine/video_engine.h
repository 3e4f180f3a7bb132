// The video engine's faces, as the call library's wrappers use them: base
// (channels, transport, packets), capture (cameras), codec (send and receive
// codecs) and RTP/RTCP. No substrate type appears here.
//
// Results are 0 or -1 unless said otherwise. Channel ids and capture ids are
// the engine's own (capture ids start at 1000).
#pragma once

#include <cstdint>
#include <memory>

#include "vexa/media/video/frame_callback.h"
#include "vexa/media/video/video_codec.h"

namespace vie {

using voip::EncodedImage;
using voip::RawVideoFrame;
using voip::ViEFrameCallback;

// Where a channel's packets go; the channel id comes along.
class TransportExt {
 public:
  // The bytes sent, or a value <= 0 when nothing was sent.
  virtual int SendPacket(int channel, const void* data, std::size_t length) = 0;
  virtual int SendRTCPPacket(int channel, const void* data, std::size_t length) = 0;
  virtual ~TransportExt() = default;
};

// Camera events (integer codes, the camera's own).
class VideoCaptureObserver {
 public:
  virtual void CameraEvent(int code) = 0;
  virtual ~VideoCaptureObserver() = default;
};

// The receive side's decoding: complete coded frames in, pictures out. The
// engine decodes directly until a module is installed for a channel.
class DecodeModule {
 public:
  // 0 with a picture in `picture`; otherwise no picture. `wantKeyFrame` set
  // when the sender should send a key frame.
  virtual int Decode(const EncodedImage& image, int payloadType, RawVideoFrame* picture, bool* wantKeyFrame) = 0;
  virtual ~DecodeModule() = default;
};

// A received payload of a channel (depacketised) with what the receive side
// needs of its RTP header.
struct ReceivedPayload {
  std::uint16_t sequenceNumber = 0;
  std::uint32_t timestamp = 0;  // 90 kHz
  std::uint8_t payloadType = 0;
  bool marker = false;
  bool firstPacketOfFrame = false;
  bool keyFrame = false;
};

// Takes over a channel's receive side: its payloads come here instead of
// the engine's own frame assembly, NACKs and decoding. Called without any
// engine lock held.
class PayloadSink {
 public:
  virtual void IncomingPayload(int channel, const std::uint8_t* data, std::size_t length,
                               const ReceivedPayload& header) = 0;
  virtual ~PayloadSink() = default;
};

inline constexpr int kPayloadNameSize = 32;

struct VideoCodec {
  int codecType = voip::kVideoCodecNone;
  char plName[kPayloadNameSize] = {};
  std::uint8_t plType = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t startBitrate = 0;  // kbit/s
  std::uint32_t maxBitrate = 0;
  std::uint32_t maxFramerate = 0;
  int complexity = 0;  // negative: a speed (more negative: faster)
};

class ViEBase {
 public:
  virtual int Init() = 0;
  // The voice engine the video is kept in step with (null: none).
  virtual int SetVoiceEngine(void* voiceEngine) = 0;
  virtual int CreateChannel(int& channel) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  virtual int StartReceive(int channel) = 0;
  virtual int StopReceive(int channel) = 0;
  virtual int RegisterSendTransport(int channel, TransportExt& transport) = 0;
  // Returns only after a send through the old transport has finished.
  virtual int DeregisterSendTransport(int channel) = 0;
  virtual int ReceivedRTPPacket(int channel, const void* data, std::size_t length) = 0;
  virtual int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) = 0;
  // Decoded frames of the channel (null: none).
  virtual int RegisterFrameCallback(int channel, ViEFrameCallback* callback) = 0;
  virtual int SetDecodeModule(int channel, DecodeModule* module) = 0;
  // null gives the receive side back to the engine; returns only after a
  // payload handed to the old sink has been taken.
  virtual int SetPayloadSink(int channel, PayloadSink* sink) = 0;

 protected:
  virtual ~ViEBase() = default;
};

class ViECapture {
 public:
  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCaptureDevice(unsigned index, char* name, unsigned nameLength, char* uniqueId,
                               unsigned uniqueIdLength) = 0;
  virtual int AllocateCaptureDevice(const char* uniqueId, unsigned uniqueIdLength, int& captureId) = 0;
  virtual int ReleaseCaptureDevice(int captureId) = 0;
  virtual int StartCapture(int captureId, int width, int height, int maxFps) = 0;
  virtual int StopCapture(int captureId) = 0;
  // Frames of the camera also feed the channel's encoder.
  virtual int ConnectCaptureDevice(int captureId, int channel) = 0;
  virtual int DisconnectCaptureDevice(int channel) = 0;
  // Every camera's events go to `observer` (null: none).
  virtual int RegisterObserver(VideoCaptureObserver* observer) = 0;
  // Captured frames of the camera (null: none).
  virtual int RegisterCaptureCallback(int captureId, ViEFrameCallback* callback) = 0;
  virtual int DeregisterCaptureCallback(int captureId) = 0;
  // The camera's settings dialog: there is none here (-1).
  virtual int ShowCaptureSettingsDialogBox(const char* uniqueId, unsigned uniqueIdLength, const char* title,
                                           int window, int x, int y) = 0;

 protected:
  virtual ~ViECapture() = default;
};

class ViECodec {
 public:
  virtual int NumberOfCodecs() = 0;
  virtual int GetCodec(int index, VideoCodec& codec) = 0;
  virtual int SetSendCodec(int channel, const VideoCodec& codec) = 0;
  virtual int GetSendCodec(int channel, VideoCodec& codec) = 0;
  virtual int SetReceiveCodec(int channel, const VideoCodec& codec) = 0;
  // The channel's option byte for its encoder (applied at the next encoder
  // set-up: the send codec's change).
  virtual int SetEncoderOption(int channel, std::uint8_t option) = 0;
  virtual int GetEncoderOption(int channel, std::uint8_t& option) = 0;
  // The bit rate received over the last second (kbit/s).
  virtual int GetReceivedBitrate(int channel, unsigned& kbps) = 0;

 protected:
  virtual ~ViECodec() = default;
};

class ViERTP_RTCP {
 public:
  // Pacing of a channel's packets (on: spread over the frame interval; off:
  // sent as they are made).
  virtual int SetPacingStatus(int channel, bool on) = 0;
  virtual int SetMTU(int channel, unsigned mtu) = 0;
  virtual int SetNACKStatus(int channel, bool on) = 0;
  // Asks the sender of the channel's stream for a key frame.
  virtual int RequestKeyFrame(int channel) = 0;
  // Asks the sender of the channel's stream to send these packets again.
  virtual int SendNack(int channel, const std::uint16_t* sequenceNumbers, std::size_t count) = 0;
  // Round-trip time from the last receiver report (-1 when none yet).
  virtual int GetRTT(int channel, int& rttMs) = 0;

 protected:
  virtual ~ViERTP_RTCP() = default;
};

// Counters of a channel (tests and benchmarks).
struct ChannelStats {
  std::uint32_t framesEncoded = 0;
  std::uint32_t keyFramesSent = 0;
  std::uint32_t packetsSent = 0;
  std::size_t largestPacket = 0;
  std::uint32_t keyFrameRequestsReceived = 0;
  std::uint32_t nacksReceived = 0;
  std::uint32_t packetsResent = 0;
  std::uint32_t framesDecoded = 0;
  std::uint32_t keyFramesDecoded = 0;
};

class VideoEngine {
 public:
  virtual ~VideoEngine() = default;
  virtual ViEBase* Base() = 0;
  virtual ViECapture* Capture() = 0;
  virtual ViECodec* Codec() = 0;
  virtual ViERTP_RTCP* RtpRtcp() = 0;
  virtual int GetChannelStats(int channel, ChannelStats& stats) = 0;
};

// A new engine (picture functions installed), or null.
std::unique_ptr<VideoEngine> CreateVideoEngine();

}  // namespace vie
