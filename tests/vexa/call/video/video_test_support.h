// Shared helpers of the video suite: frame recorders, a device observer that
// keeps what it heard, and a loopback transport between two wrappers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexa/call/device_observers.h"
#include "vexa/call/external_transport.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/video/frame_callback.h"

namespace voip::video_test {

// Waits (bounded) until `done` holds; false when it never did.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Keeps where each frame's buffer was and its first byte.
class FrameRecorder : public ViEFrameCallback {
 public:
  void DeliverFrame(RawVideoFrame& frame) override {
    std::lock_guard<std::mutex> guard(lock);
    buffers.push_back(frame.buffer);
    firstBytes.push_back(frame.length != 0 ? frame.buffer[0] : 0);
  }
  std::mutex lock;
  std::vector<const std::uint8_t*> buffers;
  std::vector<std::uint8_t> firstBytes;
};

class ObserverRecorder : public IViEDeviceObserver {
 public:
  void OnDeviceEvent(int a, int b) override { Note("event", a, b); }
  void OnVideoDeviceEvent(int a, int b) override { Note("video-event", a, b); }
  void OnVideoDeviceState(int a, int b) override { Note("video-state", a, b); }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  void Note(const char* what, int a, int b) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// Hands one wrapper's packets to the other wrapper's engine, as a call's
// transport would after the network.
class LoopTransport : public IExternalTransport {
 public:
  void Join(ViEWrap* peer, int peerChannel) {
    peer_ = peer;
    peerChannel_ = peerChannel;
  }
  int SendPacket(int streamKind, int, const void* data, std::size_t length) override {
    if (peer_ == nullptr) return 0;
    if (streamKind == kStreamVideoRtp) {
      largestRtp = std::max<std::size_t>(largestRtp.load(), length);
      const int n = ++rtpPackets;
      if (length > 1) ++(((static_cast<const std::uint8_t*>(data)[1] & 0x7F) == kH264PayloadType) ? h264Packets : otherPackets);
      if (n == dropRtpPacket) return static_cast<int>(length);  // lost on the way
      peer_->Engine()->Base()->ReceivedRTPPacket(peerChannel_, data, length);
    } else if (streamKind == kStreamVideoRtcp) {
      ++rtcpPackets;
      peer_->Engine()->Base()->ReceivedRTCPPacket(peerChannel_, data, length);
    } else {
      ++otherKinds;
    }
    return static_cast<int>(length);
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}

  std::atomic<std::size_t> largestRtp{0};
  std::atomic<int> rtpPackets{0};
  std::atomic<int> rtcpPackets{0};
  std::atomic<int> otherKinds{0};
  // RTP packets by payload type: H.264 (122) and any other.
  static constexpr int kH264PayloadType = 122;
  std::atomic<int> h264Packets{0};
  std::atomic<int> otherPackets{0};
  int dropRtpPacket = -1;

 private:
  ViEWrap* peer_ = nullptr;
  int peerChannel_ = -1;
};

// PSNR of the luma planes of two pictures of `count` bytes.
inline double LumaPsnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

}  // namespace voip::video_test
