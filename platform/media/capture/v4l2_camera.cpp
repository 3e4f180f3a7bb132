/*
 * Finds Video4Linux capture nodes, gives them ids, and streams a chosen mode of an opened node as
 * NV12 pictures. Open checks the node and collects its modes; Start sets format and rate, maps and
 * queues the driver's buffers and launches a thread; Stream on that thread waits for filled
 * buffers, converts each one, hands it to the frame handler and queues the buffer again. Stop
 * joins the thread before the buffers are unmapped, because Stream reads them without a lock.
 * Every system call goes through one shared call table, and a camera keeps the table it was opened
 * with.
 */
#include "platform/media/capture/v4l2_camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::media::capture {

namespace {

// Buffers asked of the driver, which may grant a different number; Start goes by the number
// granted.
constexpr std::uint32_t kBufferCount = 4;
constexpr int kPollMs = 100;  // how often a streaming thread looks at its stop flag
constexpr std::uint32_t kMaxV4l2Side = 16384;
constexpr std::uint32_t kMaxModes = 256;

// Guards the g_calls pointer only. Calls hands out a shared_ptr, so a camera goes on using its
// table after another one is installed.
std::mutex g_calls_lock;
std::shared_ptr<const V4l2Calls> g_calls;

std::shared_ptr<const V4l2Calls> Calls() {
  std::lock_guard g(g_calls_lock);
  if (!g_calls) g_calls = std::make_shared<const V4l2Calls>(SystemV4l2Calls());
  return g_calls;
}

// An ioctl retried while a signal interrupts it.
int Xioctl(const V4l2Calls& calls, int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = calls.ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace

V4l2Calls SystemV4l2Calls() {
  V4l2Calls c;
  c.open = [](const char* path, int flags) { return ::open(path, flags); };
  c.close = [](int fd) { return ::close(fd); };
  c.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
  c.mmap = [](void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
    return ::mmap(addr, length, prot, flags, fd, offset);
  };
  c.munmap = [](void* addr, std::size_t length) { return ::munmap(addr, length); };
  c.poll = [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); };
  return c;
}

// A null table makes the next Calls build the kernel's table again.
void SetV4l2CallsForTest(std::shared_ptr<const V4l2Calls> calls) {
  std::lock_guard g(g_calls_lock);
  g_calls = std::move(calls);
}

std::string SubtypeForPixelFormat(std::uint32_t f) {
  switch (f) {
    case V4L2_PIX_FMT_YUYV: return "YUY2";
    case V4L2_PIX_FMT_UYVY: return "UYVY";
    case V4L2_PIX_FMT_NV12: return "NV12";
    case V4L2_PIX_FMT_YUV420: return "I420";
    case V4L2_PIX_FMT_YVU420: return "YV12";
    case V4L2_PIX_FMT_RGB24: return "RGB24";
    case V4L2_PIX_FMT_MJPEG: return "MJPG";
    default: {
      std::string s;
      // The first character sits in the lowest byte: 0x59455247 gives 0x47, 0x52, 0x45, 0x59,
      // which reads "GREY".
      for (int i = 0; i < 4; ++i) s += static_cast<char>((f >> (8 * i)) & 0xFF);
      return s;
    }
  }
}

// Each case checks that `size` covers the whole layout before it reads a byte. The caller provides
// `nv12` with pitch * height * 3 / 2 bytes, a pitch of at least the width, and even sides of at
// least 2, since h - 1 and ch - 1 are unsigned.
bool PictureToNV12(std::uint32_t f, const std::uint8_t* data, std::size_t size, std::uint32_t width,
                   std::uint32_t height, std::uint32_t bytesPerLine, std::uint8_t* nv12, std::uint32_t pitch) {
  const std::size_t w = width, h = height, cw = width / 2, ch = height / 2;
  std::uint8_t* uv = nv12 + pitch * h;
  switch (f) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: {
      // A stride shorter than a row's pixels, such as 0, is taken to mean tightly packed rows.
      const std::size_t line = bytesPerLine < 2 * w ? 2 * w : bytesPerLine;
      // The last row may come without its padding: 640x480 with a stride of 1344 needs 1344 * 479
      // + 1280 = 645056 bytes, not 645120.
      if (size < line * (h - 1) + 2 * w) return false;
      // YUYV has luma at even bytes and chroma at odd ones; UYVY is the reverse.
      const int y0 = f == V4L2_PIX_FMT_YUYV ? 0 : 1, c0 = 1 - y0;
      for (std::size_t r = 0; r < h; ++r) {
        const std::uint8_t* row = data + r * line;
        for (std::size_t x = 0; x < w; ++x) nv12[r * pitch + x] = row[2 * x + y0];
        if (r % 2 == 0) {
          // Chroma of the even row of each pair.
          for (std::size_t x = 0; x < cw; ++x) {
            // Four source bytes hold two pixels and one U, V pair. For YUYV, c0 is 1, so U is byte
            // 1 and V byte 3; for UYVY they are bytes 0 and 2.
            uv[(r / 2) * pitch + 2 * x] = row[4 * x + c0];
            uv[(r / 2) * pitch + 2 * x + 1] = row[4 * x + 2 + c0];
          }
        }
      }
      return true;
    }
    case V4L2_PIX_FMT_NV12: {
      const std::size_t line = bytesPerLine < w ? w : bytesPerLine;
      // The chroma plane starts after h full strides and uses the luma stride; again only its last
      // row may lack padding.
      if (size < line * h + line * (ch - 1) + w) return false;
      for (std::size_t r = 0; r < h; ++r) std::memcpy(nv12 + r * pitch, data + r * line, w);
      for (std::size_t r = 0; r < ch; ++r) std::memcpy(uv + r * pitch, data + line * h + r * line, w);
      return true;
    }
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
      // The chroma planes have half the width, and here half the stride, of the luma plane.
      const std::size_t line = bytesPerLine < w ? w : bytesPerLine, cline = line / 2;
      if (size < line * h + 2 * cline * ch) return false;
      const std::uint8_t* first = data + line * h;
      const std::uint8_t* second = first + cline * ch;
      // The two formats differ only in plane order: YUV420 stores U first, YVU420 stores V first.
      const std::uint8_t* u = f == V4L2_PIX_FMT_YUV420 ? first : second;
      const std::uint8_t* v = f == V4L2_PIX_FMT_YUV420 ? second : first;
      for (std::size_t r = 0; r < h; ++r) std::memcpy(nv12 + r * pitch, data + r * line, w);
      for (std::size_t r = 0; r < ch; ++r) {
        for (std::size_t x = 0; x < cw; ++x) {
          uv[r * pitch + 2 * x] = u[r * cline + x];
          uv[r * pitch + 2 * x + 1] = v[r * cline + x];
        }
      }
      return true;
    }
    default:
      return false;
  }
}

namespace {

// A fixed text field of the capability answer; it need not be terminated.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

}  // namespace

// Ids come out at the same index as their nodes; V4l2NodePathOf relies on that to get from an id
// back to a path.
std::vector<std::string> V4l2CameraIds(const std::vector<V4l2NodeInfo>& nodes) {
  std::vector<std::string> ids;
  ids.reserve(nodes.size());
  for (const auto& node : nodes) {
    if (node.busInfo.empty()) {
      ids.push_back(node.path);
      continue;
    }
    const auto shares_bus = [&](const V4l2NodeInfo& n) { return n.busInfo == node.busInfo; };
    // The count includes the node itself, so 1 means that no other node shares the bus info.
    if (std::count_if(nodes.begin(), nodes.end(), shares_bus) == 1) {
      ids.push_back(node.busInfo);
      continue;
    }
    std::string id = node.busInfo + "/" + node.card;
    // Earlier nodes with the same bus info and card name.
    std::size_t before = 0;
    for (const auto& other : nodes) {
      // Compares addresses, not contents, so the walk stops at this very node even when an earlier
      // one has equal fields.
      if (&other == &node) break;
      if (other.busInfo == node.busInfo && other.card == node.card) ++before;
    }
    if (before > 0) id += "#" + std::to_string(before + 1);
    ids.push_back(std::move(id));
  }
  return ids;
}

// A folder that cannot be opened gives an empty list. Each node is opened just long enough to
// query it.
std::vector<V4l2NodeInfo> ListV4l2CaptureNodes(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("video", 0) == 0) names.push_back(name);
    }
    closedir(dir);
  }
  // Shorter names go first, which puts numbers in numeric order: "video9" before "video10", where
  // plain text order would reverse them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  auto calls = Calls();
  std::vector<V4l2NodeInfo> nodes;
  for (const auto& name : names) {
    const std::string path = folder + "/" + name;
    const int fd = calls->open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool queried = Xioctl(*calls, fd, VIDIOC_QUERYCAP, &caps) == 0;
    calls->close(fd);
    if (!queried) continue;
    // `capabilities` describes the whole physical device, `device_caps` just this node. Without
    // the choice, a metadata node of a camera would pass as a capture node.
    const std::uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) continue;
    nodes.push_back({path, FieldText(caps.card, sizeof(caps.card)), FieldText(caps.bus_info, sizeof(caps.bus_info))});
  }
  return nodes;
}

// Scans the nodes afresh on each call, so an id leads to the node number the camera has now.
std::string V4l2NodePathOf(const std::string& id, const std::string& folder) {
  if (id.empty()) return {};
  const auto nodes = ListV4l2CaptureNodes(folder);
  const auto ids = V4l2CameraIds(nodes);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return nodes[i].path;
  }
  return {};
}

std::unique_ptr<V4l2Camera> V4l2Camera::Open(const std::string& path) {
  auto calls = Calls();
  const int fd = calls->open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  v4l2_capability caps{};
  if (Xioctl(*calls, fd, VIDIOC_QUERYCAP, &caps) != 0) {
    calls->close(fd);
    return nullptr;
  }
  const std::uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  // Streaming here uses the single-planar buffer type and mapped buffers, so the node must offer
  // both abilities itself.
  if (!(own & V4L2_CAP_VIDEO_CAPTURE) || !(own & V4L2_CAP_STREAMING)) {
    calls->close(fd);
    return nullptr;
  }
  // From here the camera owns the descriptor and its destructor closes it; the failure paths above
  // close it by hand.
  std::unique_ptr<V4l2Camera> camera(new V4l2Camera(calls, fd));
  camera->ListModes();
  return camera;
}

V4l2Camera::~V4l2Camera() {
  // The streaming thread uses fd_, so it has to end before the descriptor is closed.
  Stop();
  calls_->close(fd_);
}

// Walks formats, then sizes, then intervals, raising each index until the driver refuses it.
// modes_ and modeFormats_ grow together, because Start uses one index for both. All three loops
// stop at kMaxModes, which bounds a driver that never refuses.
void V4l2Camera::ListModes() {
  for (std::uint32_t fi = 0; modes_.size() < kMaxModes; ++fi) {
    v4l2_fmtdesc desc{};
    desc.index = fi;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(*calls_, fd_, VIDIOC_ENUM_FMT, &desc) != 0) break;
    const std::string subtype = SubtypeForPixelFormat(desc.pixelformat);
    for (std::uint32_t si = 0; modes_.size() < kMaxModes; ++si) {
      v4l2_frmsizeenum size{};
      size.index = si;
      size.pixel_format = desc.pixelformat;
      if (Xioctl(*calls_, fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      // A stepwise or continuous range is offered at its largest size.
      const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
      const std::uint32_t w = discrete ? size.discrete.width : size.stepwise.max_width;
      const std::uint32_t h = discrete ? size.discrete.height : size.stepwise.max_height;
      if (w == 0 || h == 0 || w > kMaxV4l2Side || h > kMaxV4l2Side) {
        // A range has a single entry, so there is nothing further to ask; a discrete list may
        // still hold usable sizes.
        if (!discrete) break;
        continue;
      }
      bool listed = false;
      for (std::uint32_t ii = 0; modes_.size() < kMaxModes; ++ii) {
        v4l2_frmivalenum interval{};
        interval.index = ii;
        interval.pixel_format = desc.pixelformat;
        interval.width = w;
        interval.height = h;
        if (Xioctl(*calls_, fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
        // For a range of intervals the shortest one is taken, which is the highest rate. An
        // interval of 1/30 s becomes the rate 30/1.
        const v4l2_fract f = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        // The rate is the interval upside down.
        modes_.push_back(VideoMode{w, h, f.denominator, f.numerator, subtype});
        modeFormats_.push_back(desc.pixelformat);
        listed = true;
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
      }
      // A driver that lists no intervals still gets its size offered, with 30/1 as the assumed
      // rate.
      if (!listed) {
        modes_.push_back(VideoMode{w, h, 30, 1, subtype});
        modeFormats_.push_back(desc.pixelformat);
      }
      if (!discrete) break;
    }
  }
}

// Unmaps first, then asks for zero buffers, which frees the driver's own; a driver may refuse that
// while mappings remain. It also serves a Start that failed halfway, with only some buffers
// mapped.
void V4l2Camera::ReleaseBuffers() {
  for (auto& b : buffers_) {
    if (b.start != nullptr && b.start != MAP_FAILED) calls_->munmap(b.start, b.length);
  }
  buffers_.clear();
  v4l2_requestbuffers req{};
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  req.count = 0;
  Xioctl(*calls_, fd_, VIDIOC_REQBUFS, &req);
}

bool V4l2Camera::Start(const VideoMode& mode, FrameHandler frame, FailureHandler failed) {
  // A driver can refuse a new format while buffers are allocated, so an earlier run is ended and
  // its buffers released first.
  Stop();
  std::uint32_t pixelFormat = 0;
  for (std::size_t i = 0; i < modes_.size(); ++i) {
    const auto& m = modes_[i];
    // The rate is not compared: it plays no part in the pixel format and is requested separately
    // below.
    if (m.width == mode.width && m.height == mode.height && m.subtype == mode.subtype) {
      pixelFormat = modeFormats_[i];
      break;
    }
  }
  if (pixelFormat == 0) return false;
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = mode.width;
  fmt.fmt.pix.height = mode.height;
  fmt.fmt.pix.pixelformat = pixelFormat;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  if (Xioctl(*calls_, fd_, VIDIOC_S_FMT, &fmt) != 0) return false;
  // The driver may adjust the size; a format it swapped cannot be converted.
  if (fmt.fmt.pix.pixelformat != pixelFormat || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 ||
      fmt.fmt.pix.width > kMaxV4l2Side || fmt.fmt.pix.height > kMaxV4l2Side) {
    return false;
  }
  format_ = pixelFormat;
  // NV12 shares one chroma pair among 2x2 pixels, so odd sides are rounded down: 641 becomes 640.
  width_ = fmt.fmt.pix.width & ~1u;
  height_ = fmt.fmt.pix.height & ~1u;
  bytesPerLine_ = fmt.fmt.pix.bytesperline;
  if (mode.rateNumerator != 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver takes an interval, the rate upside down: 30000/1001 is sent as 1001/30000. A zero
    // denominator counts as 1.
    parm.parm.capture.timeperframe.numerator = mode.rateDenominator == 0 ? 1 : mode.rateDenominator;
    parm.parm.capture.timeperframe.denominator = mode.rateNumerator;
    Xioctl(*calls_, fd_, VIDIOC_S_PARM, &parm);  // a driver without rate control keeps its own
  }
  v4l2_requestbuffers req{};
  req.count = kBufferCount;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(*calls_, fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
  for (std::uint32_t i = 0; i < req.count && i < 32; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(*calls_, fd_, VIDIOC_QUERYBUF, &buf) != 0) {
      ReleaseBuffers();
      return false;
    }
    void* start = calls_->mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (start == MAP_FAILED) {
      ReleaseBuffers();
      return false;
    }
    // Recorded before it is queued, so ReleaseBuffers also unmaps it if queueing fails. Its
    // position equals the driver's index, by which Stream finds it.
    buffers_.push_back(Buffer{start, buf.length});
    if (Xioctl(*calls_, fd_, VIDIOC_QBUF, &buf) != 0) {
      ReleaseBuffers();
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(*calls_, fd_, VIDIOC_STREAMON, &type) != 0) {
    ReleaseBuffers();
    return false;
  }
  // Stop left the flag set; it must be cleared before the thread starts, or Stream would return at
  // once.
  stop_ = false;
  thread_ = std::thread([this, frame = std::move(frame), failed = std::move(failed)] { Stream(frame, failed); });
  return true;
}

// Runs on thread_, and so do both handlers. A failure is reported once and ends the loop, but the
// buffers stay mapped until Stop.
void V4l2Camera::Stream(FrameHandler frame, FailureHandler failed) {
  // Rounds the row length up to a multiple of 64: a width of 854 gives 917 / 64 = 14, so 896.
  const std::uint32_t pitch = (width_ + 63) / 64 * 64;
  auto fail = [&](int error) {
    if (error == ENODEV) {
      failed(kCameraVanished, "The camera was removed");
    } else {
      failed(kCameraStreamError, std::string("Camera streaming failed: ") + std::strerror(error));
    }
  };
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    const int r = calls_->poll(&p, 1, kPollMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return;
    }
    if (r == 0) continue;
    // An error or hangup on the descriptor is reported as a removed camera.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      fail(ENODEV);
      return;
    }
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(*calls_, fd_, VIDIOC_DQBUF, &buf) != 0) {
      // The descriptor is non-blocking, so no filled buffer being ready is no failure.
      if (errno == EAGAIN) continue;
      fail(errno);
      return;
    }
    if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
      const auto& b = buffers_[buf.index];
      // Limits the driver's byte count to the mapped length, so that the size check in
      // PictureToNV12 holds for the mapping.
      const std::size_t used = std::min<std::size_t>(buf.bytesused, b.length);
      std::vector<std::uint8_t> nv12(static_cast<std::size_t>(pitch) * height_ * 3 / 2, 0);
      if (PictureToNV12(format_, static_cast<const std::uint8_t*>(b.start), used, width_, height_, bytesPerLine_,
                        nv12.data(), pitch)) {
        frame(std::move(nv12), width_, height_, pitch);
      }
    }
    // Buffers that were skipped or not converted go back too; otherwise the driver would run out
    // of buffers to fill.
    if (Xioctl(*calls_, fd_, VIDIOC_QBUF, &buf) != 0) {
      fail(errno);
      return;
    }
  }
}

// Returns after the current handler, or a poll of up to kPollMs, has finished. It must not be
// called from a handler, as the thread would then join itself. A stream that ended by failure is
// still joinable, so its buffers are released here as well.
void V4l2Camera::Stop() {
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(*calls_, fd_, VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
  }
}

}  // namespace platform::media::capture
