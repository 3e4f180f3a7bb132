// IMStat::StatUploader: the statistics upload. When the collector is asked
// to send, it builds the report (under the collector's lock) and hands it to
// a thread-pool work item that enciphers and escapes it and POSTs it to the
// statistics service ("/imstat" below the "stat_server_url" setting) with
// the form fields "login" (the device identifier) and "data". Only an
// answer "200" resets the per-report statistics (through the settings
// store's ResetStatistics); any failure leaves them for the next report.
#pragma once

#include <functional>
#include <memory>

#include "core/dispatcher/stat/stat.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/threading/async_operation.h"

namespace IMStat {

class StatUploader : public IStatReporter {
 public:
  static constexpr const char16_t* kPath = u"/imstat";

  // Builds the report and starts its upload; returns at once.
  void Report(Stat& stat, const XOBRA_EVENT& stopEvent) override;

  // Queues the upload of a built report on the thread pool; the action
  // ends when the upload has finished (tests wait on it).
  static platform::Ref<platform::AsyncAction> StartUpload(const XOBRA_CString& report, const XOBRA_EVENT& stopEvent);
  // The upload itself, on the calling thread: true when the server answered
  // "200" (and the statistics were reset).
  static bool UploadReport(const XOBRA_CString& report, const XOBRA_EVENT& stopEvent);

  // The last upload's action (tests).
  static platform::Ref<platform::AsyncAction> LastUploadForTest();
};

}  // namespace IMStat
