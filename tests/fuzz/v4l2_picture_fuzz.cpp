// links: platform_media
// A Video4Linux picture of any length and layout into NV12.
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/capture/v4l2_camera.h"

// Turns the first four input bytes into format, width, height and line stride, and hands the rest
// to the converter as the picture; only a crash or sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const std::uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV12,
                                           V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_MJPEG};
  const std::uint32_t format = kFormats[data[0] % 6];
  // Even sizes from 2 to 64, since NV12 halves chroma both ways: byte 33 gives 2 * (1 + 1) = 4.
  const std::uint32_t width = 2 * (1 + data[1] % 32), height = 2 * (1 + data[2] % 32);
  // 0 to 510, independent of width, so a stride may be shorter than its row.
  const std::uint32_t bytesPerLine = data[3] * 2u;
  const std::uint32_t pitch = (width + 63) / 64 * 64;
  // Full luma plane plus half-height chroma: height 4 at pitch 64 gives 384 bytes.
  std::vector<std::uint8_t> nv12(static_cast<std::size_t>(pitch) * height * 3 / 2);
  std::vector<std::uint8_t> picture(data + 4, data + size);  // exactly as long as the input
  platform::media::capture::PictureToNV12(format, picture.data(), picture.size(), width, height, bytesPerLine,
                                          nv12.data(), pitch);
  return 0;
}
