// The receiver of raw frames from the video engine: captured frames for the
// local previews, decoded frames of a channel for its renderer.
#pragma once

#include "vexa/media/video/raw_video_frame.h"

namespace voip {

class ViEFrameCallback {
 public:
  // One frame, on the engine's delivery thread. The receiver may change the
  // frame (its rotation, or swap its buffer away) before it returns.
  virtual void DeliverFrame(RawVideoFrame& frame) = 0;
  virtual ~ViEFrameCallback() = default;
};

}  // namespace voip
