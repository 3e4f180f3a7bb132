// A Video4Linux camera for tests, answering the capture code's system calls
// from a script: its formats, sizes and intervals, and streaming of YUYV
// pictures from memory-mapped buffers. After `frames` pictures the camera
// either goes quiet or vanishes (poll fails with ENODEV).
#pragma once

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/capture/v4l2_camera.h"

namespace velkin_test {

// Plays a capture device in memory by handing out, through Calls(), a table of functions that
// stand in for the system calls. Setting the format fixes the picture size, requesting buffers
// allocates them at that size, and queued buffers are then painted and returned one at a time as
// poll and dequeue ask for them. One mutex guards the buffers, the queue and the picture count
// across those calls. Each function in the table shares ownership of the camera, so the object
// must be held by a shared_ptr before Calls() is used.
class ScriptedV4l2Camera : public std::enable_shared_from_this<ScriptedV4l2Camera> {
 public:
  struct Size {
    std::uint32_t width, height;
    std::vector<v4l2_fract> intervals;
  };
  struct Format {
    std::uint32_t pixelFormat;
    std::vector<Size> sizes;
  };
  // Each successful open returns this same number; the other calls ignore the descriptor they are
  // given.
  static constexpr int kFd = 42;

  std::vector<Format> formats;
  // Counts pictures over the whole life of the object: neither new buffers nor a stream restart
  // resets the tally.
  std::uint32_t frames = 3;
  bool vanishAfterFrames = false;
  std::string path = "/dev/video7";

  // The YUYV picture of frame `n`: Y bytes n + x + y, U 0x40 + n, V 0xC0 - n.
  static std::uint8_t LumaAt(std::uint32_t n, std::uint32_t x, std::uint32_t y) {
    // The sum wraps at 256: picture 2 at x = 200, y = 100 gives 302, stored as 46.
    return static_cast<std::uint8_t>(n + x + y);
  }

  platform::media::capture::V4l2Calls Calls() {
    auto self = shared_from_this();
    platform::media::capture::V4l2Calls c;
    c.open = [self](const char* p, int) {
      if (self->path != p) {
        errno = ENOENT;
        return -1;
      }
      return kFd;
    };
    c.close = [self](int) {
      std::lock_guard g(self->lock_);
      ++self->closes;
      return 0;
    };
    c.ioctl = [self](int, unsigned long request, void* arg) { return self->Ioctl(request, arg); };
    c.mmap = [self](void*, std::size_t length, int, int, int, off_t offset) -> void* {
      std::lock_guard g(self->lock_);
      // The offset is a buffer index, as VIDIOC_QUERYBUF reports it, not a byte position. The sign
      // is tested first because a negative value would turn huge in the cast. The length must
      // match the buffer exactly.
      if (offset < 0 || static_cast<std::size_t>(offset) >= self->buffers_.size() ||
          self->buffers_[offset].size() != length) {
        return MAP_FAILED;
      }
      // The mapping is the vector's own storage, so it holds until the next VIDIOC_REQBUFS
      // replaces the buffers; munmap therefore only counts.
      return self->buffers_[offset].data();
    };
    c.munmap = [self](void*, std::size_t) {
      std::lock_guard g(self->lock_);
      ++self->unmaps;
      return 0;
    };
    c.poll = [self](pollfd* fds, nfds_t, int timeoutMs) {
      std::unique_lock g(self->lock_);
      // Matches the condition under which VIDIOC_DQBUF succeeds, so a reported picture can be
      // fetched.
      if (self->sent_ < self->frames && !self->queued_.empty()) {
        fds[0].revents = POLLIN;
        return 1;
      }
      if (self->sent_ >= self->frames && self->vanishAfterFrames) {
        errno = ENODEV;
        return -1;
      }
      // Quiet: like the kernel, wait out the time-out.
      self->cv_.wait_for(g, std::chrono::milliseconds(timeoutMs));
      return 0;
    };
    return c;
  }

  int closes = 0;
  int unmaps = 0;
  std::uint32_t setWidth = 0, setHeight = 0, setFormat = 0;
  v4l2_fract setInterval{};
  bool streaming = false;

 private:
  int Ioctl(unsigned long request, void* arg) {
    std::lock_guard g(lock_);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof *caps);
        std::strcpy(reinterpret_cast<char*>(caps->card), "Scripted cam");
        caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL past the last index is how a V4L2 enumeration ends.
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= formats.size()) return Fail(EINVAL);
        d->pixelformat = formats[d->index].pixelFormat;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        const Format* f = Find(s->pixel_format);
        if (f == nullptr || s->index >= f->sizes.size()) return Fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = f->sizes[s->index].width;
        s->discrete.height = f->sizes[s->index].height;
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(arg);
        const Format* f = Find(i->pixel_format);
        if (f == nullptr) return Fail(EINVAL);
        for (const auto& s : f->sizes) {
          if (s.width == i->width && s.height == i->height && i->index < s.intervals.size()) {
            i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            i->discrete = s.intervals[i->index];
            return 0;
          }
        }
        return Fail(EINVAL);
      }
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        setWidth = f->fmt.pix.width;
        setHeight = f->fmt.pix.height;
        setFormat = f->fmt.pix.pixelformat;
        // YUYV takes two bytes per pixel: 640 x 480 gives 1280 bytes per line and 614400 per
        // picture.
        f->fmt.pix.bytesperline = setWidth * 2;
        f->fmt.pix.sizeimage = setWidth * 2 * setHeight;
        return 0;
      }
      case VIDIOC_S_PARM:
        setInterval = static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe;
        return 0;
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Uses the size from VIDIOC_S_FMT, which must come first or the buffers have no bytes. The
        // requested count is granted unchanged.
        buffers_.assign(r->count, std::vector<std::uint8_t>(static_cast<std::size_t>(setWidth) * 2 * setHeight));
        // Indexes queued earlier refer to the replaced buffers.
        queued_.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= buffers_.size()) return Fail(EINVAL);
        b->length = static_cast<std::uint32_t>(buffers_[b->index].size());
        b->m.offset = b->index;
        return 0;
      }
      case VIDIOC_QBUF:
        queued_.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
      case VIDIOC_DQBUF: {
        if (queued_.empty() || sent_ >= frames) return Fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(arg);
        // Buffers come back in the order they were queued.
        b->index = queued_.front();
        queued_.erase(queued_.begin());
        auto& bytes = buffers_[b->index];
        for (std::uint32_t y = 0; y < setHeight; ++y) {
          for (std::uint32_t x = 0; x < setWidth; ++x) {
            std::uint8_t* px = bytes.data() + (static_cast<std::size_t>(y) * setWidth + x) * 2;
            px[0] = LumaAt(sent_, x, y);
            // Even pixels carry U and odd ones V, so a pair shares its colour: picture 3 has 0x43
            // and 0xBD.
            px[1] = static_cast<std::uint8_t>(x % 2 == 0 ? 0x40 + sent_ : 0xC0 - sent_);
          }
        }
        b->bytesused = static_cast<std::uint32_t>(bytes.size());
        b->flags = 0;
        // Raised only after painting, so the first picture is number 0.
        ++sent_;
        return 0;
      }
      case VIDIOC_STREAMON:
        streaming = true;
        return 0;
      case VIDIOC_STREAMOFF:
        streaming = false;
        return 0;
      default:
        return Fail(ENOTTY);
    }
  }
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  // The pointer goes into `formats` and is valid only while that list is unchanged.
  const Format* Find(std::uint32_t pixelFormat) const {
    for (const auto& f : formats) {
      if (f.pixelFormat == pixelFormat) return &f;
    }
    return nullptr;
  }

  std::mutex lock_;
  // Used for its timed wait, which releases the mutex so that other calls can proceed while poll
  // is quiet.
  std::condition_variable cv_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::uint32_t> queued_;
  std::uint32_t sent_ = 0;
};

}  // namespace velkin_test
