/*
 * Runs the receiving half of a video channel. Packets enter through IncomingPayload into module_,
 * a decode thread and a process thread drive that module, and its callbacks come back here:
 * pictures go through FrameToRender into render_, which returns them through DeliverPicture to the
 * sink, while key frame and resend requests go out through the engine. Start builds this chain
 * from the far end and connects the packet source last; Stop cuts the source first. running_ is
 * what both thread passes check before doing any work.
 */
#include "vexa/call/video_receive_side.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock/clock.h"

namespace voip {
namespace {

constexpr std::uint16_t kDecodeWaitMs = 50;
constexpr int kNotReadyPauseMs = 30;
constexpr std::int64_t kRttPeriodMs = 1000;
constexpr std::int64_t kProcessMaxSleepMs = 10;

std::int64_t NowMs() { return static_cast<std::int64_t>(platform::Clock::TickCount64()); }

// Null means the thread did not start and its object is already freed, so a non-null result is
// owned by the caller and goes to StopThread.
webrtc::ThreadWindows* StartThread(webrtc::ThreadRunFunction run, void* self, webrtc::ThreadPriority priority,
                                   const char* name) {
  auto* thread = new webrtc::ThreadWindows(run, self, priority, name);
  if (!thread->Start()) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void StopThread(webrtc::ThreadWindows* thread) {
  if (thread == nullptr) return;
  thread->SetNotAlive();
  // A thread that did not end within the layer's bound is left to the layer
  // (which keeps its state alive) rather than freed under its run.
  if (thread->Stop()) delete thread;
}

}  // namespace

VideoReceiveSide::VideoReceiveSide(vie::VideoEngine* engine, int channel, ViEFrameCallback* sink)
    : engine_(engine),
      channel_(channel),
      sink_(sink),
      module_(channel),
      render_(this, channel) {}

VideoReceiveSide::~VideoReceiveSide() { Stop(); }

int VideoReceiveSide::Start() {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (running_) return 0;
  module_.InitializeReceiver();
  module_.RegisterReceiveCallback(this);
  const int count = engine_->Codec()->NumberOfCodecs();
  for (int i = 0; i < count; ++i) {
    vie::VideoCodec codec;
    if (engine_->Codec()->GetCodec(i, codec) != 0) continue;
    // Codecs other than VP8 and H264 are not registered with the module.
    if (codec.codecType != voip::kVideoCodecVp8 && codec.codecType != voip::kVideoCodecH264) continue;
    webrtc::ReceiveCodec record;
    record.codecType = codec.codecType;
    std::memcpy(record.plName, codec.plName, sizeof record.plName);
    record.plType = codec.plType;
    record.width = codec.width;
    record.height = codec.height;
    module_.RegisterReceiveCodec(record);
  }
  if (render_.Start() != 0) return -1;
  // Set before the threads exist, because a pass that finds it false returns false at once.
  running_ = true;
  decodeThread_ = StartThread(&VideoReceiveSide::DecodePass, this, webrtc::kHighestPriority, "VideoChannel_Decode");
  processThread_ = StartThread(&VideoReceiveSide::ProcessPass, this, webrtc::kNormalPriority, "VideoProcess");
  // One failure undoes everything: the flag is cleared first so that a thread which did start can
  // leave, and StopThread accepts null for one that did not.
  if (decodeThread_ == nullptr || processThread_ == nullptr ||
      engine_->Base()->SetPayloadSink(channel_, this) != 0) {
    running_ = false;
    StopThread(decodeThread_);
    StopThread(processThread_);
    decodeThread_ = processThread_ = nullptr;
    render_.Stop();
    return -1;
  }
  return 0;
}

void VideoReceiveSide::Stop() {
  std::lock_guard<std::mutex> guard(threadLock_);
  // Makes a second Stop, or one without a successful Start, do nothing; the destructor relies on
  // this.
  if (!running_ && decodeThread_ == nullptr) return;
  engine_->Base()->SetPayloadSink(channel_, nullptr);
  running_ = false;
  StopThread(decodeThread_);
  StopThread(processThread_);
  decodeThread_ = processThread_ = nullptr;
  // Last, since until the threads have ended the module may still hand over pictures through
  // FrameToRender.
  render_.Stop();
}

void VideoReceiveSide::IncomingPayload(int, const std::uint8_t* data, std::size_t length,
                                       const vie::ReceivedPayload& header) {
  webrtc::ReceivedPacketHeader h;
  h.sequenceNumber = header.sequenceNumber;
  h.timestamp = header.timestamp;
  h.payloadType = header.payloadType;
  h.markerBit = header.marker;
  h.firstPacketOfFrame = header.firstPacketOfFrame;
  h.frameType = header.keyFrame ? voip::kKeyFrame : voip::kDeltaFrame;
  module_.IncomingPacket(data, length, h);
}

bool VideoReceiveSide::DecodePass(void* self) {
  auto* side = static_cast<VideoReceiveSide*>(self);
  if (!side->running_) return false;
  // The pause after -1 keeps repeated passes from spinning while nothing can be decoded.
  if (side->module_.Decode(NowMs(), kDecodeWaitMs) == -1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kNotReadyPauseMs));
  }
  return true;
}

bool VideoReceiveSide::ProcessPass(void* self) {
  auto* side = static_cast<VideoReceiveSide*>(self);
  if (!side->running_) return false;
  // The cap bounds how long a stop goes unnoticed: if the module asks for 250 ms, the pass sleeps
  // 10 ms and calls Process anyway. Zero or a negative time skips the sleep.
  const std::int64_t wait = std::min(side->module_.TimeUntilNextProcess(), kProcessMaxSleepMs);
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  const std::int64_t now = NowMs();
  if (now - side->lastRttMs_ >= kRttPeriodMs) {
    // Stored before the query, so a failed one is also retried after a second rather than on the
    // next pass.
    side->lastRttMs_ = now;
    int rtt = -1;
    // On failure or a negative value the module keeps the round-trip time it had.
    if (side->engine_->RtpRtcp()->GetRTT(side->channel_, rtt) == 0 && rtt >= 0) {
      side->module_.SetReceiveChannelParameters(rtt);
    }
  }
  side->module_.Process();
  return true;
}

std::int32_t VideoReceiveSide::RequestKeyFrame() {
  ++keyRequests_;
  {
    std::lock_guard<std::mutex> guard(timesLock_);
    // Recorded before the engine is asked, so refused requests are listed too.
    keyTimes_.push_back(NowMs());
  }
  return engine_->RtpRtcp()->RequestKeyFrame(channel_) == 0 ? 0 : -1;
}

std::int32_t VideoReceiveSide::RequestKeyFrameForm2(int) { return RequestKeyFrame(); }

std::int32_t VideoReceiveSide::ReceivedReferencePicture(std::uint64_t) { return 0; }

std::int32_t VideoReceiveSide::ResendPackets(const std::uint16_t* sequenceNumbers, std::uint16_t count) {
  // Counts requests, not packets: one call naming 5 sequence numbers adds 1.
  ++nacks_;
  return engine_->RtpRtcp()->SendNack(channel_, sequenceNumbers, count) == 0 ? 0 : -1;
}

std::int32_t VideoReceiveSide::FrameToRender(RawVideoFrame& picture) { return render_.AddFrame(picture); }

std::int32_t VideoReceiveSide::DeliverPicture(RawVideoFrame& picture) {
  // Counts pictures leaving the render queue, even when there is no sink to take them.
  ++delivered_;
  if (sink_ != nullptr) sink_->DeliverFrame(picture);
  return 0;
}

void VideoReceiveSide::TimingInfo(std::uint32_t* newestRtp, std::int64_t* delayMs, std::int64_t*, std::int64_t*) {
  *newestRtp = module_.LastReceivedTimestamp();
  *delayMs = 0;  // no paired voice channel here
}

std::vector<std::int64_t> VideoReceiveSide::KeyRequestTimes() {
  // The lock covers the copy, so the caller can read its list while new requests are being added.
  std::lock_guard<std::mutex> guard(timesLock_);
  return keyTimes_;
}

}  // namespace voip
