/*
 * Answers display questions from process-wide settings instead of a real screen. The scale is
 * worked out afresh on each request, and the logical DPI follows from it. Orientation is a stored
 * pair of values with a list of handlers, under a lock separate from the scale's.
 */
#include "platform/system/display_properties.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace platform::system {

namespace {

std::mutex g_scale_lock;
std::optional<ResolutionScale> g_test_scale;

std::mutex g_orientation_lock;
DisplayOrientations g_native = DisplayOrientations::Landscape;
DisplayOrientations g_current = DisplayOrientations::Landscape;
std::int64_t g_next_token = 1;
std::map<std::int64_t, std::function<void()>> g_orientation_handlers;

}  // namespace

ResolutionScale DisplayProperties::GetResolutionScale() {
  {
    std::lock_guard<std::mutex> g(g_scale_lock);
    if (g_test_scale) return *g_test_scale;
  }
  if (const char* env = std::getenv("VELKIN_DISPLAY_SCALE"); env != nullptr && *env != 0) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    // The whole text must be a number from 1 to 1000: "140" is taken, while "140%" and "1.4" fall
    // through to 100. Values without an enumerator, such as 125, pass as they are.
    if (end != env && *end == 0 && v > 0 && v <= 1000) return static_cast<ResolutionScale>(v);
  }
  return ResolutionScale::Scale100Percent;
}

float DisplayProperties::LogicalDpi() {
  // A scale of 140 gives 134.4.
  return 96.0f * static_cast<float>(static_cast<std::int32_t>(GetResolutionScale())) / 100.0f;
}

void DisplayProperties::SetResolutionScaleForTest(std::optional<ResolutionScale> scale) {
  std::lock_guard<std::mutex> g(g_scale_lock);
  g_test_scale = scale;
}

DisplayOrientations DisplayProperties::NativeOrientation() {
  std::lock_guard<std::mutex> g(g_orientation_lock);
  return g_native;
}

DisplayOrientations DisplayProperties::CurrentOrientation() {
  std::lock_guard<std::mutex> g(g_orientation_lock);
  return g_current;
}

std::int64_t DisplayProperties::AddOrientationChanged(std::function<void()> handler) {
  // An empty function would throw when called, so it is never stored; tokens start at 1, which
  // leaves 0 free.
  if (!handler) return 0;
  std::lock_guard<std::mutex> g(g_orientation_lock);
  const std::int64_t token = g_next_token++;
  g_orientation_handlers.emplace(token, std::move(handler));
  return token;
}

void DisplayProperties::RemoveOrientationChanged(std::int64_t token) {
  std::lock_guard<std::mutex> g(g_orientation_lock);
  // An unknown token is ignored. A notification already under way works on copies and may still
  // call the removed handler.
  g_orientation_handlers.erase(token);
}

void DisplayProperties::SetOrientationsForTest(DisplayOrientations native, DisplayOrientations current) {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard<std::mutex> g(g_orientation_lock);
    g_native = native;
    g_current = current;
    // The map is ordered by token, so handlers run in the order they were added.
    for (const auto& [token, handler] : g_orientation_handlers) handlers.push_back(handler);
  }
  // Outside the lock: a handler reads the values back.
  for (const auto& handler : handlers) handler();
}

}  // namespace platform::system
