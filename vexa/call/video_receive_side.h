// A video channel's receive side run by the call library: the engine hands
// it the channel's payloads, the decode module assembles and decodes them on
// the thread "VideoChannel_Decode", the module's timers run on a process
// thread, and decoded pictures go through the render queue (thread
// "VideoStream_Incoming") to the channel's frame sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vexa/call/incoming_video_stream.h"
#include "vexa/call/video_stream_decoder.h"
#include "vexa/engine/video_engine.h"
#include "vexa/media/video/frame_callback.h"

namespace voip {

class VideoReceiveSide final : public vie::PayloadSink,
                               public webrtc::VCMReceiveCallback,
                               public webrtc::IncomingVideoStreamBufCallback {
 public:
  // The engine and channel must outlive this object; `sink` gets the
  // pictures (not owned).
  VideoReceiveSide(vie::VideoEngine* engine, int channel, ViEFrameCallback* sink);
  ~VideoReceiveSide() override;
  VideoReceiveSide(const VideoReceiveSide&) = delete;
  VideoReceiveSide& operator=(const VideoReceiveSide&) = delete;

  // Takes over the channel's receive side; 0 or -1.
  int Start();
  // Gives it back and stops the threads.
  void Stop();

  void IncomingPayload(int channel, const std::uint8_t* data, std::size_t length,
                       const vie::ReceivedPayload& header) override;

  std::int32_t RequestKeyFrame() override;
  std::int32_t RequestKeyFrameForm2(int value) override;
  std::int32_t ReceivedReferencePicture(std::uint64_t pictureId) override;
  std::int32_t ResendPackets(const std::uint16_t* sequenceNumbers, std::uint16_t count) override;
  std::int32_t FrameToRender(RawVideoFrame& picture) override;

  std::int32_t DeliverPicture(RawVideoFrame& picture) override;
  void TimingInfo(std::uint32_t* newestRtp, std::int64_t* delayMs, std::int64_t* unused1,
                  std::int64_t* unused2) override;

  // Counters (tests).
  int KeyRequests() const { return keyRequests_.load(); }
  int NacksSent() const { return nacks_.load(); }
  int PicturesDelivered() const { return delivered_.load(); }
  // Times (tick ms) of the key-frame requests sent, oldest first.
  std::vector<std::int64_t> KeyRequestTimes();

 private:
  static bool DecodePass(void* self);
  static bool ProcessPass(void* self);

  vie::VideoEngine* engine_;
  int channel_;
  ViEFrameCallback* sink_;
  webrtc::VideoStreamDecoderImpl module_;
  webrtc::IncomingVideoStreamBuf render_;
  std::mutex threadLock_;
  webrtc::ThreadWindows* decodeThread_ = nullptr;
  webrtc::ThreadWindows* processThread_ = nullptr;
  std::atomic<bool> running_{false};
  std::int64_t lastRttMs_ = 0;
  std::atomic<int> keyRequests_{0};
  std::atomic<int> nacks_{0};
  std::atomic<int> delivered_{0};
  std::mutex timesLock_;
  std::vector<std::int64_t> keyTimes_;
};

}  // namespace voip
