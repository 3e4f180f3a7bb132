// The engine's camera until real cameras are installed: a moving test card
// at the requested size, paced by the requested frame rate on its own
// thread. Tests script it: opening or starting can be made to fail, and
// events raised on every open camera.
#pragma once

#include <cstdint>
#include <memory>

#include "vexa/media/video/capture_module.h"

namespace voip {

inline constexpr const char* kSyntheticCameraName = "Test card";
inline constexpr const char* kSyntheticCameraId = "synthetic:0";

// The card of frame `index` at width x height, I420 into `dst`
// (I420Size(width, height) bytes). The card's frame index n carries the
// time stamp n * 90000 / fps.
void DrawTestCard(std::uint32_t index, int width, int height, std::uint8_t* dst);

std::unique_ptr<CaptureDeviceInfo> MakeSyntheticDeviceInfo();
// A synthetic camera for `uniqueId` (any id that names the synthetic camera),
// or null when the id is unknown or opening is scripted to fail.
std::unique_ptr<CaptureModule> MakeSyntheticCamera(const std::string& uniqueId);

// Tests' script of the synthetic camera (process-wide).
struct SyntheticCameraScript {
  static void FailOpen(bool fail);
  static void FailStart(bool fail);
  // Every open synthetic camera reports `code` (on the caller's thread).
  static void RaiseEvent(std::int32_t code);
  // Number of synthetic cameras currently capturing.
  static int Running();
  // Forgets the failures.
  static void Reset();
};

}  // namespace voip
