// A camera test bed: a real UI thread whose dispatcher the camera code uses,
// a fresh data root with file-backed cameras written by the test, the
// engine's picture functions, and a consumer that records I420 frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/capture/y4m.h"
#include "platform/system/display_properties.h"
#include "tests/support/audio_endpoint_fixture.h"
#include "tests/support/temp_data_root.h"
#include "vexa/engine/picture_facade.h"
#include "vexa/media/capture/video_capture_mf.h"
#include "vexa/media/video/capture_module.h"
#include "vexa/system/dispatcher_holders.h"

namespace camera_test {

namespace cap = platform::media::capture;
using webrtc::VideoCaptureCapability;
using Orientation = platform::system::DisplayOrientations;

struct Received {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0, height = 0;
  std::int16_t rotation = 0;
  std::int64_t captureTimeMs = 0;
};

class RecordingConsumer : public voip::CaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(std::int32_t, voip::RawVideoFrame& frame) override {
    Received r{std::vector<std::uint8_t>(frame.buffer, frame.buffer + frame.length), frame.width, frame.height,
               frame.rotation, frame.captureTimeMs};
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(r));
    cv_.notify_all();
  }
  void OnCaptureEvent(std::int32_t, std::int32_t code) override {
    std::lock_guard lock(mutex_);
    events_.push_back(code);
    cv_.notify_all();
  }
  // Waits (bounded) for `n` events and answers them.
  std::vector<std::int32_t> WaitForEvents(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<Received> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  // Waits (bounded) for `n` frames.
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return frames_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> frames_;
  std::vector<std::int32_t> events_;
};

// A picture whose bytes differ per frame, row and column.
inline std::vector<std::uint8_t> MakeI420(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3 / 2);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + i / w);
  return p;
}

inline cap::Y4mVideo MakeVideo(std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::uint32_t frames) {
  cap::Y4mVideo v;
  v.width = w;
  v.height = h;
  v.rateNumerator = fps;
  v.rateDenominator = 1;
  for (std::uint32_t i = 0; i < frames; ++i) v.frames.push_back(MakeI420(w, h, i));
  return v;
}

class CameraFixture : public ::testing::Test {
 protected:
  CameraFixture() {
    vexa::engine::InstallPictureFunctions();
    voip::g_captureDispatcher.ResetForTest();
    voip::SystemObjects objects;
    objects.dispatcher = ui_.Dispatcher();
    voip::g_captureDispatcher.Replace(&objects);
    webrtc::videocapturemodule::SetCaptureWaitBound(std::chrono::seconds(2));
    platform::system::DisplayProperties::SetOrientationsForTest(Orientation::Landscape, Orientation::Landscape);
  }
  ~CameraFixture() override {
    voip::g_captureDispatcher.ResetForTest();
    webrtc::videocapturemodule::SetCaptureWaitBound(std::nullopt);
    platform::system::DisplayProperties::SetOrientationsForTest(Orientation::Landscape, Orientation::Landscape);
  }

  // Writes `video` as file `file` and the camera list with one camera per
  // entry of `cameras` (json objects without "file" get this one).
  void WriteCameras(const std::string& file, const cap::Y4mVideo& video, const std::string& camerasJson) {
    std::filesystem::create_directories(root_.Root());
    std::ofstream(root_.Root() / file, std::ios::binary) << cap::WriteY4m(video);
    std::ofstream(root_.Root() / cap::kCameraListFile, std::ios::binary) << camerasJson;
  }

  velkin_test::TempDataRoot root_;
  velkin_test::UiThread ui_;
};

}  // namespace camera_test
