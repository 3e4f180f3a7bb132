#include "vexa/media/video/video_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace voip {

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

VideoLogSink& Sink() {
  static VideoLogSink sink;
  return sink;
}

}  // namespace

VideoLogSink SetVideoLogSink(VideoLogSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  return std::exchange(Sink(), std::move(sink));
}

void VideoLog(const char* format, ...) {
  VideoLogSink sink;
  {
    std::lock_guard<std::mutex> guard(SinkLock());
    sink = Sink();
  }
  if (!sink) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

}  // namespace voip
