// The transport's three log files: the substrate's log, filtered at info,
// warning and error, written with every secret masked. The folder is made
// 0700 and the files 0600; a file that cannot be opened is not attached.
#pragma once

#include <memory>
#include <string>

#include "vexa/transport/secret_mask.h"

namespace vexa::transport {

class LogFiles {
 public:
  // logPath + "/" + logPref + "_audio.log", "_video.log", "_capture.log".
  LogFiles(const std::string& logPath, const std::string& logPref, std::shared_ptr<SecretMask> secrets);
  ~LogFiles();
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;
  bool IsAttached(int index) const;

 private:
  struct Sink;
  std::unique_ptr<Sink> sinks_[3];
};

}  // namespace vexa::transport
