/*
 * Formats printf-style diagnostic lines and hands each one to a single process-wide sink, which
 * lives in a guarded slot that is read and exchanged as a whole.
 */
#include "vexa/media/video/video_log.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "vexa/media/video/guarded_slot.h"

namespace voip {

namespace {

GuardedSlot<VideoLogSink>& Sink() {
  static GuardedSlot<VideoLogSink> sink;
  return sink;
}

}  // namespace

VideoLogSink SetVideoLogSink(VideoLogSink sink) { return Sink().Exchange(std::move(sink)); }

void VideoLog(const char* format, ...) {
  const VideoLogSink sink = Sink().Get();
  if (!sink) return;
  // Longer text is cut to 511 characters and the terminator.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

}  // namespace voip
