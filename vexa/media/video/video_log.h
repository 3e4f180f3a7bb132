// The video code's diagnostic lines. They go to the installed sink (none by
// default: dropped), one formatted line per call.
#pragma once

#include <functional>
#include <string>

namespace voip {

using VideoLogSink = std::function<void(const std::string& line)>;
// Installs `sink` (empty: drop) and answers the previous one.
VideoLogSink SetVideoLogSink(VideoLogSink sink);
// printf-style.
void VideoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace voip
