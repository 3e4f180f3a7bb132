// Video4Linux cameras: the preview modes a capture node lists, and
// memory-mapped streaming of one mode, each picture turned into NV12.
//
// Every system call goes through a table (open, close, ioctl, mmap, munmap,
// poll) so that tests can script a camera's answers; the default table
// calls the kernel.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/capture/media_capture.h"

namespace platform::media::capture {

struct V4l2Calls {
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  // Answers -1 with errno set on failure, as the kernel does.
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  std::function<void*(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset)> mmap;
  std::function<int(void* addr, std::size_t length)> munmap;
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
};

// The kernel's calls.
V4l2Calls SystemV4l2Calls();
// Installs a table for the cameras opened from now on (empty: the kernel's).
void SetV4l2CallsForTest(std::shared_ptr<const V4l2Calls> calls);

// Events a Video4Linux camera reports through its failure handler.
inline constexpr std::int32_t kCameraVanished = 1000;    // the node went away (ENODEV)
inline constexpr std::int32_t kCameraStreamError = 1001;  // another streaming failure

// The subtype name of a V4L2 pixel format ("YUY2" for YUYV, "I420" for
// YUV420, "MJPG", ...; unknown formats by their four characters).
std::string SubtypeForPixelFormat(std::uint32_t pixelFormat);

// A picture of `pixelFormat` (YUYV, UYVY, NV12, YUV420, YVU420), rows
// `bytesPerLine` apart, into NV12 with rows `pitch` apart; false for other
// formats or a picture shorter than its layout.
bool PictureToNV12(std::uint32_t pixelFormat, const std::uint8_t* data, std::size_t size, std::uint32_t width,
                   std::uint32_t height, std::uint32_t bytesPerLine, std::uint8_t* nv12, std::uint32_t pitch);

// What a capture node's capability answer (VIDIOC_QUERYCAP) tells of it.
struct V4l2NodeInfo {
  std::string path;     // "/dev/video0"
  std::string card;     // the card name
  std::string busInfo;  // "usb-0000:00:14.0-2"; may be empty
};

// The camera ids of `nodes` (capture nodes, in node order), one each. A
// node number changes when a camera is plugged in again or the machine
// restarts; its bus info stays while the camera keeps its port, so the id
// is the bus info. Nodes that share their bus info (one device with several
// capture nodes) are told apart by "<bus info>/<card>", and those that
// share that too by "#2", "#3", ... after the first, in node order. A node
// without bus info is known by its path.
std::vector<std::string> V4l2CameraIds(const std::vector<V4l2NodeInfo>& nodes);

// The nodes "video<N>" of `folder` (video2 before video10) that capture
// video, asked through the call table; nodes that cannot be opened or
// queried are left out.
std::vector<V4l2NodeInfo> ListV4l2CaptureNodes(const std::string& folder);

// The node of the camera whose id is `id` (as V4l2CameraIds gives it) among
// the capture nodes of `folder`; empty when none has it.
std::string V4l2NodePathOf(const std::string& id, const std::string& folder = "/dev");

class V4l2Camera final : public Camera {
 public:
  // Null when the node cannot be opened or does not capture video.
  static std::unique_ptr<V4l2Camera> Open(const std::string& path);
  ~V4l2Camera() override;

  std::vector<VideoMode> Modes() const override { return modes_; }
  devices::Panel Panel() const override { return devices::Panel::Unknown; }
  bool Start(const VideoMode& mode, FrameHandler frame, FailureHandler failed) override;
  void Stop() override;

 private:
  struct Buffer {
    void* start = nullptr;
    std::size_t length = 0;
  };
  V4l2Camera(std::shared_ptr<const V4l2Calls> calls, int fd) : calls_(std::move(calls)), fd_(fd) {}
  void ListModes();
  void ReleaseBuffers();
  void Stream(FrameHandler frame, FailureHandler failed);

  std::shared_ptr<const V4l2Calls> calls_;
  int fd_;
  std::vector<VideoMode> modes_;
  std::vector<std::uint32_t> modeFormats_;  // pixel format of each mode
  std::vector<Buffer> buffers_;
  std::uint32_t format_ = 0, width_ = 0, height_ = 0, bytesPerLine_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform::media::capture
