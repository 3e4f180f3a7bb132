/*
 * Provides a camera that draws a moving test card, and holds the slot through which another
 * capture source can replace it. StartCapture launches a thread that waits for each frame's due
 * time, draws into its own frame and hands that to the registered callback; StopCapture wakes and
 * joins it. One lock guards the callback and is held while it runs, another guards the settings
 * and the thread. A process-wide registry of open cameras lets the test script make opening or
 * starting fail and raise events.
 */
#include "vexa/media/video/synthetic_camera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "vexa/media/video/guarded_slot.h"
#include "vexa/media/video/picture_functions.h"

namespace voip {

namespace {

constexpr float kTwoPi = 6.2831853f;

std::uint8_t Clamp8(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.f, 255.f)); }

class SyntheticCamera;

// The lock covers the set and both failure switches. It is not recursive, so code holding it must
// not construct or destroy a camera.
struct Registry {
  std::mutex lock;
  std::set<SyntheticCamera*> cameras;
  bool failOpen = false;
  bool failStart = false;
};

Registry& Cameras() {
  static Registry registry;
  return registry;
}

// Raised by each successful StartCapture and lowered by the StopCapture call that joins the
// thread, so a repeated stop does not count twice.
std::atomic<int> g_running{0};

class SyntheticCamera final : public CaptureModule {
 public:
  SyntheticCamera() {
    std::lock_guard<std::mutex> guard(Cameras().lock);
    Cameras().cameras.insert(this);
  }
  ~SyntheticCamera() override {
    // The thread uses this object's members, so it must be joined before they go.
    StopCapture();
    std::lock_guard<std::mutex> guard(Cameras().lock);
    Cameras().cameras.erase(this);
  }

  std::int32_t RegisterCaptureDataCallback(CaptureDataCallback* callback, std::int32_t captureId) override {
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback_ = callback;
    captureId_ = captureId;
    return 0;
  }

  std::int32_t DeRegisterCaptureDataCallback() override {
    // Delivery holds this same lock, so once this returns no call into the old callback is still
    // in progress and its owner may destroy it. For the same reason a callback must not register
    // or deregister from inside a delivery; it would deadlock.
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback_ = nullptr;
    return 0;
  }

  std::string CurrentDeviceName() const override { return kSyntheticCameraId; }

  void SetCaptureFrameRate(std::uint32_t rate) override {
    std::lock_guard<std::mutex> guard(stateLock_);
    // A running camera picks the new rate up at its next frame, because Run copies the settings
    // each time round.
    capability_.maxFPS = static_cast<std::int32_t>(std::clamp<std::uint32_t>(rate, 1, 60));
  }

  std::int32_t CaptureSettings(webrtc::VideoCaptureCapability& capability) override {
    std::lock_guard<std::mutex> guard(stateLock_);
    capability = capability_;
    return 0;
  }

  std::int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override {
    {
      std::lock_guard<std::mutex> guard(Cameras().lock);
      if (Cameras().failStart) return -1;
    }
    if (capability.width <= 0 || capability.height <= 0 || capability.width > kMaxPictureSide ||
        capability.height > kMaxPictureSide || capability.maxFPS <= 0) {
      return -1;
    }
    // Starting again replaces the running capture. This has to come before stateLock_ is taken,
    // since StopCapture takes that lock itself.
    StopCapture();
    std::lock_guard<std::mutex> guard(stateLock_);
    capability_ = capability;
    capability_.rawType = webrtc::kVideoI420;
    // Cleared before the thread exists, otherwise a restart would see the previous stop and end at
    // once. The new thread waits on stateLock_ until this method returns.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    g_running.fetch_add(1);
    return 0;
  }

  std::int32_t StopCapture() override {
    // The thread is moved out under the lock but joined after its release, because Run needs
    // stateLock_ to notice stop_. Of two concurrent stops only one finds a joinable thread; the
    // other returns 0 at once. Calling this from a capture callback would make the thread join
    // itself.
    std::thread thread;
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      if (!thread_.joinable()) return 0;
      stop_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    thread.join();
    g_running.fetch_sub(1);
    return 0;
  }

  bool CaptureStarted() override {
    std::lock_guard<std::mutex> guard(stateLock_);
    return thread_.joinable();
  }

  void Raise(std::int32_t code) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    if (callback_ != nullptr) callback_->OnCaptureEvent(captureId_, code);
  }

 private:
  void Run() {
    RawVideoFrame frame;
    std::uint32_t index = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      webrtc::VideoCaptureCapability capability;
      {
        std::unique_lock<std::mutex> guard(stateLock_);
        // True means a stop was requested; false means the frame is due. The first due time is the
        // present, so the first frame goes out without delay.
        if (wake_.wait_until(guard, next, [this] { return stop_; })) return;
        capability = capability_;
      }
      const int fps = std::max(capability.maxFPS, 1);
      // Counting from the previous due time rather than from now keeps drawing time from slowing
      // the pace: 30 fps steps by 33333 microseconds, and a late frame is followed sooner by the
      // next.
      next += std::chrono::microseconds(1000000 / fps);
      const std::size_t size = I420Size(capability.width, capability.height);
      // Checked for every frame because the receiver may have swapped the buffer away or the size
      // left over may be smaller. If allocation fails the index stays put and the same card is
      // tried one period later.
      if (ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(size)) != 0) continue;
      DrawTestCard(index, capability.width, capability.height, frame.buffer);
      frame.length = static_cast<std::uint32_t>(size);
      frame.width = static_cast<std::uint32_t>(capability.width);
      frame.height = static_cast<std::uint32_t>(capability.height);
      // Frame 15 at 30 fps gets 45000, half a second. The product needs 64 bits, since it passes
      // the 32-bit range from index 47722 on.
      frame.timeStamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) * 90000 / fps);
      frame.captureTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
      frame.rotation = 0;
      frame.frameRate = static_cast<std::uint32_t>(fps);
      ++index;
      std::lock_guard<std::mutex> guard(callbackLock_);
      if (callback_ != nullptr) callback_->OnIncomingCapturedFrame(captureId_, frame);
    }
  }

  std::mutex callbackLock_;
  CaptureDataCallback* callback_ = nullptr;
  std::int32_t captureId_ = -1;
  std::mutex stateLock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
  webrtc::VideoCaptureCapability capability_;
};

class SyntheticDeviceInfo final : public CaptureDeviceInfo {
 public:
  std::int32_t NumberOfDevices() override { return 1; }
  std::int32_t GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                             std::uint32_t uniqueIdLength) override {
    if (index != 0) return -1;
    auto copy = [](char* dst, std::uint32_t length, const char* text) {
      if (dst == nullptr || length == 0) return;
      // Leaves room for the terminator: a length of 5 turns "Test card" into "Test".
      const std::size_t n = std::min<std::size_t>(std::strlen(text), length - 1);
      std::memcpy(dst, text, n);
      dst[n] = '\0';
    };
    copy(name, nameLength, kSyntheticCameraName);
    copy(uniqueId, uniqueIdLength, kSyntheticCameraId);
    return 0;
  }
};

}  // namespace

void DrawTestCard(std::uint32_t index, int width, int height, std::uint8_t* dst) {
  const float n = static_cast<float>(index);
  std::uint8_t* y = dst;
  for (int row = 0; row < height; ++row) {
    // Luma stays within 128 plus or minus 80. With each index the waves move 3 columns left and 1
    // row up.
    const float cy = std::cos(kTwoPi * (static_cast<float>(row) + n) / 48.f);
    for (int col = 0; col < width; ++col) {
      *y++ = Clamp8(128.f + 80.f * std::sin(kTwoPi * (static_cast<float>(col) + 3.f * n) / 64.f) * cy);
    }
  }
  // Rounded up as in I420Size, so odd sizes fill the buffer exactly: 5 x 3 has 15 luma bytes and
  // two chroma planes of 3 x 2, 27 in all.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  std::uint8_t* u = dst + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uint8_t* v = u + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
  for (int row = 0; row < ch; ++row) {
    for (int col = 0; col < cw; ++col) {
      *u++ = Clamp8(128.f + 40.f * std::sin(kTwoPi * (static_cast<float>(col) + n) / 80.f));
      *v++ = Clamp8(128.f + 40.f * std::cos(kTwoPi * (static_cast<float>(row) + n) / 60.f));
    }
  }
}

std::unique_ptr<CaptureDeviceInfo> MakeSyntheticDeviceInfo() { return std::make_unique<SyntheticDeviceInfo>(); }

std::unique_ptr<CaptureModule> MakeSyntheticCamera(const std::string& uniqueId) {
  {
    // The lock is released before the camera is made, because the SyntheticCamera constructor
    // takes it too.
    std::lock_guard<std::mutex> guard(Cameras().lock);
    if (Cameras().failOpen) return nullptr;
  }
  if (uniqueId != kSyntheticCameraId) return nullptr;
  return std::make_unique<SyntheticCamera>();
}

void SyntheticCameraScript::FailOpen(bool fail) {
  std::lock_guard<std::mutex> guard(Cameras().lock);
  Cameras().failOpen = fail;
}

void SyntheticCameraScript::FailStart(bool fail) {
  std::lock_guard<std::mutex> guard(Cameras().lock);
  Cameras().failStart = fail;
}

void SyntheticCameraScript::RaiseEvent(std::int32_t code) {
  // Held across the callbacks so that no camera can leave the set during the loop; an event
  // handler must therefore not open, start or destroy a synthetic camera.
  std::lock_guard<std::mutex> guard(Cameras().lock);
  for (SyntheticCamera* camera : Cameras().cameras) camera->Raise(code);
}

int SyntheticCameraScript::Running() { return g_running.load(); }

void SyntheticCameraScript::Reset() {
  std::lock_guard<std::mutex> guard(Cameras().lock);
  Cameras().failOpen = false;
  Cameras().failStart = false;
}

namespace {

GuardedSlot<CaptureSource>& SourceSlot() {
  static GuardedSlot<CaptureSource> source;
  return source;
}

}  // namespace

CaptureSource SetCaptureSource(CaptureSource source) { return SourceSlot().Exchange(std::move(source)); }

CaptureSource GetCaptureSource() {
  // Each empty member is filled in separately, and only in this copy. The slot keeps what was
  // installed, so SetCaptureSource can hand back an empty source that restores the default when
  // installed again.
  CaptureSource source = SourceSlot().Get();
  if (!source.makeDeviceInfo) source.makeDeviceInfo = MakeSyntheticDeviceInfo;
  if (!source.makeModule) source.makeModule = MakeSyntheticCamera;
  return source;
}

}  // namespace voip
