/*
 * Opens cameras, either files played from a JSON list or Video4Linux devices, and feeds their
 * pictures to a media sink. A preview runs on two threads: the camera's handler puts each picture
 * into a single pending slot, and the pump sends the slot's content whenever the sink requests a
 * sample. lock_ guards the slot and the stop flag, and wake_ signals both. Initialize must come
 * before a mode is set or a preview started; StopPreview ends both threads before the sink's
 * driver is released.
 */
#include "platform/media/capture/media_capture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/media/capture/v4l2_camera.h"
#include "platform/media/capture/y4m.h"
#include "platform/storage/data_root.h"

namespace platform::media::capture {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::Failed;
using com::HRESULT;
using com::S_OK;

constexpr std::uint32_t kMaxModeSide = 16384;
// Rows are padded to a multiple of this many bytes.
constexpr std::uint32_t kRowAlignment = 64;

// Gives no mode when a field has the wrong type or range. Missing fields default to 30/1 and NV12,
// while a missing width or height becomes 0 and is refused.
std::optional<VideoMode> ParseMode(const json& m) {
  if (!m.is_object()) return std::nullopt;
  VideoMode mode;
  auto number = [&](const char* key, std::uint32_t fallback, std::uint32_t* out) {
    auto it = m.find(key);
    if (it == m.end()) {
      *out = fallback;
      return true;
    }
    // JSON numbers that are negative or have a fraction are not stored as unsigned, so they are
    // refused here.
    if (!it->is_number_unsigned()) return false;
    const auto v = it->get<std::uint64_t>();
    // Checked on the 64-bit value before it is narrowed. The bound is 16384 * 16 = 262144, which
    // leaves room for rates; sides get the tighter limit below.
    if (v > kMaxModeSide * 16u) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  };
  if (!number("width", 0, &mode.width) || !number("height", 0, &mode.height) ||
      !number("rate", 30, &mode.rateNumerator) || !number("rateDenominator", 1, &mode.rateDenominator)) {
    return std::nullopt;
  }
  if (mode.width == 0 || mode.height == 0 || mode.width > kMaxModeSide || mode.height > kMaxModeSide) return std::nullopt;
  auto subtype = m.find("subtype");
  if (subtype == m.end()) {
    mode.subtype = "NV12";
  } else if (subtype->is_string()) {
    mode.subtype = subtype->get<std::string>();
  } else {
    return std::nullopt;
  }
  return mode;
}

// The test clock: ticks so far, and whether it is on.
std::mutex g_tick_lock;
std::condition_variable g_tick_cv;
bool g_tick_enabled = false;
// Only ever grows. Each player compares it with a count of its own, so one tick serves every
// playing camera.
std::uint64_t g_ticks = 0;

// Plays a YUV4MPEG2 file at the mode's rate on a thread of its own.
class FileCamera final : public Camera {
 public:
  explicit FileCamera(FileCameraEntry entry) : entry_(std::move(entry)) {}
  ~FileCamera() override { Stop(); }

  std::vector<VideoMode> Modes() const override { return entry_.modes; }
  devices::Panel Panel() const override { return entry_.panel; }

  bool Start(const VideoMode& mode, FrameHandler frame, FailureHandler failed) override {
    // Joins an earlier player first: assigning to a std::thread that is still joinable would
    // terminate the program.
    Stop();
    auto video = ReadY4mFile(entry_.file);
    // The file's pictures are the mode's: a mode of another size cannot play.
    if (!video || video->frames.empty() || video->width != mode.width || video->height != mode.height) return false;
    // Whole pictures per second: 30000/1001 gives 29, hence a period of 34482 microseconds. A zero
    // denominator is taken as 1, and a quotient of 0 is raised to 1 so the next line never divides
    // by zero.
    const std::uint32_t fps = mode.rateDenominator == 0 ? mode.rateNumerator : mode.rateNumerator / mode.rateDenominator;
    const auto period = std::chrono::microseconds(1000000 / std::max<std::uint32_t>(fps, 1));
    {
      std::lock_guard lock(lock_);
      stop_ = false;
    }
    // Ticks from the start on count (read here, before the player runs).
    std::uint64_t seen = 0;
    bool ticked = false;
    {
      std::lock_guard tick(g_tick_lock);
      // Fixed for the whole run: switching the test clock later affects only cameras started after
      // that.
      ticked = g_tick_enabled;
      seen = g_ticks;
    }
    thread_ = std::thread([this, video = std::move(*video), period, seen, ticked, frame = std::move(frame),
                           failed = std::move(failed)]() mutable {
      (void)failed;  // a file does not vanish while it plays: it was read whole
      // Rounds the width up to the alignment: 640 stays 640, 100 becomes 128.
      const std::uint32_t pitch = (video.width + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
      auto next = std::chrono::steady_clock::now();
      // Wraps to the first picture after the last, so the file repeats until stopped.
      for (std::size_t i = 0;; i = (i + 1) % video.frames.size()) {
        if (ticked) {
          // One picture per tick of the test clock.
          std::unique_lock tick(g_tick_lock);
          // The predicate takes lock_ while g_tick_lock is held. Stop never holds both, so the two
          // locks cannot be taken in opposite orders.
          g_tick_cv.wait(tick, [&] { return g_ticks > seen || Stopping(); });
          if (Stopping()) return;
          // Advances by one, not to g_ticks, so Tick(3) yields three pictures in a row.
          ++seen;
        }
        // A full luma plane and a chroma plane half as high: 640 x 480 needs 460800 bytes.
        // Allocated anew each time because the handler takes the buffer over.
        std::vector<std::uint8_t> nv12(static_cast<std::size_t>(pitch) * video.height * 3 / 2, 0);
        I420ToNV12(video.frames[i].data(), video.width, video.height, nv12.data(), pitch);
        frame(std::move(nv12), video.width, video.height, pitch);
        if (ticked) continue;
        // Counted from the previous due time, not from now, so time spent in the handler does not
        // add up to drift.
        next += period;
        std::unique_lock lock(lock_);
        if (wake_.wait_until(lock, next, [&] { return stop_; })) return;
      }
    });
    return true;
  }

  // Can be called repeatedly or before any start. It joins the player, so it must not be called
  // from the frame handler.
  void Stop() override {
    {
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    {
      // A thread waiting for a tick looks at the stop flag too.
      std::lock_guard tick(g_tick_lock);
    }
    // The empty locked block above ensures that a player which tested the stop flag before it was
    // set is by now really waiting. Otherwise this notification could fall between its test and
    // its wait, and the join would hang.
    g_tick_cv.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  FileCameraEntry entry_;
  bool Stopping() {
    std::lock_guard lock(lock_);
    return stop_;
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

using com::E_FAIL;
using com::E_INVALIDARG;
using com::Failed;
using com::S_OK;

void FileCameraTestClock::SetEnabled(bool enabled) {
  std::lock_guard tick(g_tick_lock);
  g_tick_enabled = enabled;
}

void FileCameraTestClock::Tick(std::uint32_t count) {
  {
    std::lock_guard tick(g_tick_lock);
    g_ticks += count;
  }
  // Wakes all waiters, since several cameras may follow the same clock.
  g_tick_cv.notify_all();
}

// Text that is not an object with a "cameras" array gives an empty list. A malformed entry is
// skipped without affecting the others.
std::vector<FileCameraEntry> ParseCameraList(const std::string& text, const std::string& root) {
  std::vector<FileCameraEntry> cameras;
  // With exceptions turned off, a syntax error comes back as a discarded value.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return cameras;
  auto list = doc.find("cameras");
  if (list == doc.end() || !list->is_array()) return cameras;
  for (const auto& c : *list) {
    if (!c.is_object()) continue;
    auto id = c.find("id"), name = c.find("name"), file = c.find("file"), modes = c.find("modes");
    if (id == c.end() || !id->is_string() || name == c.end() || !name->is_string() || file == c.end() ||
        !file->is_string() || modes == c.end() || !modes->is_array()) {
      continue;
    }
    FileCameraEntry entry;
    entry.id = id->get<std::string>();
    entry.name = name->get<std::string>();
    if (entry.id.empty()) continue;
    const fs::path path(file->get<std::string>());
    // Relative paths are taken from root: "cam.y4m" under "/data" becomes "/data/cam.y4m".
    entry.file = (path.is_absolute() ? path : fs::path(root) / path).string();
    if (auto panel = c.find("panel"); panel != c.end() && panel->is_string()) {
      const auto p = panel->get<std::string>();
      entry.panel = p == "back" ? devices::Panel::Back : p == "front" ? devices::Panel::Front : devices::Panel::Unknown;
    }
    // One bad mode drops the whole camera, but an empty modes array is accepted.
    bool good = true;
    for (const auto& m : *modes) {
      auto mode = ParseMode(m);
      if (!mode) {
        good = false;
        break;
      }
      entry.modes.push_back(std::move(*mode));
    }
    if (good) cameras.push_back(std::move(entry));
  }
  return cameras;
}

std::vector<FileCameraEntry> ListFileCameras() {
  fs::path root;
  try {
    root = storage::DataRoot();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return {};  // a data root that cannot be used lists no file cameras
  }
  std::ifstream in(root / kCameraListFile, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseCameraList(text.str(), root.string());
}

// The list is read again at each call, so edits count from the next opening. File cameras are
// tried first and the first match wins, so an entry can stand in front of a device with the same
// id.
std::unique_ptr<Camera> OpenCamera(const std::string& id) {
  for (auto& entry : ListFileCameras()) {
    if (entry.id == id) return std::make_unique<FileCamera>(std::move(entry));
  }
  // Video4Linux cameras are known by their bus info, a node without one by
  // its path.
  if (id.rfind("/dev/video", 0) == 0 && id.find("..") == std::string::npos) return V4l2Camera::Open(id);
  const std::string path = V4l2NodePathOf(id);
  return path.empty() ? nullptr : V4l2Camera::Open(path);
}

// Both threads use this object, so they must have ended before its members go.
MediaCapture::~MediaCapture() { StopPreview(); }

bool MediaCapture::Initialize(const std::string& videoDeviceId) {
  auto camera = OpenCamera(videoDeviceId);
  // A camera that cannot be opened leaves the former camera and its id in place.
  if (!camera) return false;
  deviceId_ = videoDeviceId;
  camera_ = std::move(camera);
  return true;
}

devices::Panel MediaCapture::Panel() const { return camera_ ? camera_->Panel() : devices::Panel::Unknown; }

std::vector<VideoMode> MediaCapture::GetAvailablePreviewModes() const {
  return camera_ ? camera_->Modes() : std::vector<VideoMode>{};
}

HRESULT MediaCapture::SetPreviewMode(const VideoMode& mode) {
  if (!camera_) return E_FAIL;
  for (const auto& m : camera_->Modes()) {
    // All five fields must be equal; rates are not reduced, so 60/2 does not match 30/1. The
    // choice takes effect at the next preview start.
    if (m.width == mode.width && m.height == mode.height && m.rateNumerator == mode.rateNumerator &&
        m.rateDenominator == mode.rateDenominator && m.subtype == mode.subtype) {
      mode_ = m;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT MediaCapture::StartPreviewToCustomSink(std::uint32_t width, std::uint32_t height, const std::string& subtype,
                                               mf::IMFMediaSink* sink) {
  if (!camera_ || sink == nullptr) return E_FAIL;
  if (subtype != "NV12") return E_INVALIDARG;
  // From here on a failing call has already ended the running preview; the two checks above leave
  // it going.
  StopPreview();
  auto modes = camera_->Modes();
  if (!mode_ && modes.empty()) return E_FAIL;
  // Without a chosen mode the camera's first one is used, and the caller's size must agree with
  // it.
  const VideoMode mode = mode_ ? *mode_ : modes.front();
  if (mode.width != width || mode.height != height) return E_INVALIDARG;
  auto driver = std::make_unique<mf::PipelineDriver>(sink);
  HRESULT hr = driver->Stream() == nullptr ? E_FAIL : driver->Negotiate(0);
  // On failure the local driver is released here, before any thread exists or driver_ is set.
  if (Failed(hr) || Failed(hr = driver->StartClock())) return hr;
  {
    std::lock_guard lock(lock_);
    // Reset before the camera starts, because pictures may arrive before Start returns.
    // StopPreview left stopping_ true, which would end the pump at once, and an old picture must
    // not reach the new sink.
    stopping_ = false;
    hasPending_ = false;
    driver_ = std::move(driver);
  }
  const bool started = camera_->Start(
      mode,
      [this](std::vector<std::uint8_t>&& nv12, std::uint32_t w, std::uint32_t h, std::uint32_t pitch) {
        std::lock_guard lock(lock_);
        // Only the newest picture waits for the sink.
        pending_ = std::move(nv12);
        pendingWidth_ = w;
        pendingHeight_ = h;
        pendingPitch_ = pitch;
        hasPending_ = true;
        wake_.notify_all();
      },
      [this](std::int32_t code, const std::string& message) { RaiseFailed(code, message); });
  if (!started) {
    std::lock_guard lock(lock_);
    driver_.reset();
    return E_FAIL;
  }
  // Started last, once driver_ is set and the camera is known to run.
  pump_ = std::thread([this] { Pump(); });
  return S_OK;
}

void MediaCapture::Pump() {
  // Read without the lock: driver_ is set before this thread starts and released only after it is
  // joined.
  mf::IMFStreamSink* stream = driver_->Stream();
  for (;;) {
    mf::RecordedEvent event;
    if (Failed(driver_->NextEvent(&event))) return;
    // Only a sample request is answered, with one picture each; other events are passed over.
    if (event.type != mf::MEStreamSinkRequestSample) continue;
    std::vector<std::uint8_t> bytes;
    std::int32_t pitch = 0;
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [&] { return stopping_ || hasPending_; });
      // Stopping wins over a picture that is still waiting.
      if (stopping_) return;
      // Moved out under the lock, so the sample is built and sent without it and the camera can
      // deliver meanwhile.
      bytes = std::move(pending_);
      pitch = static_cast<std::int32_t>(pendingPitch_);
      hasPending_ = false;
    }
    auto buffer = com::MakeCom<mf::MemoryBuffer2D>(std::move(bytes), 0, pitch);
    mf::IMFSample* raw = nullptr;
    if (Failed(mf::MFCreateSample(&raw))) return;
    // MFCreateSample hands over a reference, which the smart pointer takes charge of.
    auto sample = com::ComPtr<mf::IMFSample>::Adopt(raw);
    sample->AddBuffer(buffer.Get());
    if (Failed(stream->ProcessSample(sample.Get()))) return;
  }
}

HRESULT MediaCapture::StopPreview() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Called without lock_, since the frame handler needs that lock to finish before a file camera's
  // thread can be joined.
  if (camera_) camera_->Stop();
  // The pump waits for a picture or for the sink's next request, which every
  // sample sent brings.
  if (pump_.joinable()) pump_.join();
  std::lock_guard lock(lock_);
  // Released last, as the pump uses the driver until it has been joined.
  driver_.reset();
  return S_OK;
}

std::int64_t MediaCapture::AddFailed(FailedHandler handler) {
  std::lock_guard lock(failedLock_);
  // Every handler gets a new token, so an old token cannot remove a later handler.
  const std::int64_t token = nextToken_++;
  failed_.emplace(token, std::move(handler));
  return token;
}

// An unknown token is ignored. A failure being raised at that moment may still call the removed
// handler, because it works on a copy.
void MediaCapture::RemoveFailed(std::int64_t token) {
  std::lock_guard lock(failedLock_);
  failed_.erase(token);
}

void MediaCapture::RaiseFailed(std::int32_t code, const std::string& message) {
  std::vector<FailedHandler> handlers;
  {
    std::lock_guard lock(failedLock_);
    // Copied under the lock and called outside it, so a handler may add or remove handlers without
    // deadlock.
    for (const auto& [token, handler] : failed_) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler(code, message);
}

}  // namespace platform::media::capture
