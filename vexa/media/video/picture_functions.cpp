#include "vexa/media/video/picture_functions.h"

#include <atomic>
#include <mutex>

namespace voip {

namespace {
PictureFunctions g_table;
std::atomic<bool> g_installed{false};
}  // namespace

std::size_t I420Size(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

void InstallPictureFunctions(const PictureFunctions& functions) {
  // The table is the same every time; only its first installation writes,
  // so readers never see it change.
  static std::once_flag once;
  std::call_once(once, [&] {
    g_table = functions;
    g_installed.store(true, std::memory_order_release);
  });
}

const PictureFunctions* GetPictureFunctions() {
  return g_installed.load(std::memory_order_acquire) ? &g_table : nullptr;
}

}  // namespace voip
