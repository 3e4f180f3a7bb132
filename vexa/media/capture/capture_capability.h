// The capture capability record, the raw video type numbering, the table
// that ties the platform's subtype names to raw types, and the frame target
// through which the camera sink hands pictures to the capture module.
#pragma once

#include <cstdint>
#include <string_view>

namespace webrtc {

// Raw video types (pixel layouts) of the capture path.
enum RawVideoType : std::int32_t {
  kVideoI420 = 0,
  kVideoYV12 = 1,
  kVideoYUY2 = 2,
  kVideoUYVY = 3,
  kVideoIYUV = 4,
  kVideoARGB = 5,
  kVideoRGB24 = 6,
  kVideoRGB565 = 7,
  kVideoARGB4444 = 8,
  kVideoARGB1555 = 9,
  kVideoMJPEG = 10,
  kVideoNV12 = 11,
  kVideoNV21 = 12,
  kVideoUnknown = 99,
};

class VideoCaptureCapability {
 public:
  VideoCaptureCapability() = default;
  VideoCaptureCapability(const VideoCaptureCapability&) = default;
  VideoCaptureCapability& operator=(const VideoCaptureCapability&) = default;
  virtual ~VideoCaptureCapability() = default;

  bool operator==(const VideoCaptureCapability& o) const {
    return width == o.width && height == o.height && maxFPS == o.maxFPS && rawType == o.rawType &&
           rotation == o.rotation;
  }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t maxFPS = 0;
  std::int32_t rawType = kVideoUnknown;
  // Clockwise rotation in degrees (0, 90, 180, 270) that makes the picture upright.
  std::int32_t rotation = 0;
};

// One row of the subtype table.
struct SubtypeRow {
  std::string_view name;
  std::int32_t rawType;
};

// The subtype table, in order of preference (the preview mode choice prefers
// earlier rows).
inline constexpr SubtypeRow kSubtypeTable[] = {
    {"NV12", kVideoNV12}, {"I420", kVideoI420}, {"YUY2", kVideoYUY2}, {"RGB24", kVideoRGB24},
    {"IYUV", kVideoIYUV}, {"UYVY", kVideoUYVY}, {"YV12", kVideoYV12},
};
inline constexpr std::uint32_t kSubtypeTableSize = sizeof(kSubtypeTable) / sizeof(kSubtypeTable[0]);

// The name of the first row with that raw type; "NV12" when no row has it.
std::string_view SubtypeForRawType(std::int32_t rawType);
// The raw type of the first row whose name equals `name` exactly
// (case-sensitive); kVideoUnknown when none does.
std::int32_t RawTypeForSubtype(std::string_view name);

// The frame target: the camera sink calls IncomingFrame once per picture.
// The bytes are valid only during the call.
class VideoCaptureExternal {
 public:
  virtual ~VideoCaptureExternal() = default;
  virtual std::int32_t IncomingFrame(const std::uint8_t* frame, std::int32_t length,
                                     const VideoCaptureCapability& capability,
                                     std::int64_t captureTimeMs, std::int32_t stride) = 0;
};

}  // namespace webrtc
