#include "platform/system/display_properties.h"

#include <cstdlib>
#include <mutex>

namespace platform::system {

namespace {

std::mutex g_scale_lock;
std::optional<ResolutionScale> g_test_scale;

}  // namespace

ResolutionScale DisplayProperties::GetResolutionScale() {
  {
    std::lock_guard<std::mutex> g(g_scale_lock);
    if (g_test_scale) return *g_test_scale;
  }
  if (const char* env = std::getenv("VELKIN_DISPLAY_SCALE"); env != nullptr && *env != 0) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (end != env && *end == 0 && v > 0 && v <= 1000) return static_cast<ResolutionScale>(v);
  }
  return ResolutionScale::Scale100Percent;
}

float DisplayProperties::LogicalDpi() {
  return 96.0f * static_cast<float>(static_cast<std::int32_t>(GetResolutionScale())) / 100.0f;
}

void DisplayProperties::SetResolutionScaleForTest(std::optional<ResolutionScale> scale) {
  std::lock_guard<std::mutex> g(g_scale_lock);
  g_test_scale = scale;
}

}  // namespace platform::system
