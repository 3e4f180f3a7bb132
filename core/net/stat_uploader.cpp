/*
 * Builds the report on the calling thread and leaves the slow part, enciphering and the POST, to a
 * pool thread. Report passes the text to StartUpload, whose work item runs UploadReport and drops
 * its result. The newest action is kept in g_last under its own lock.
 */
#include "core/net/stat_uploader.h"

#include <mutex>

#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/stat_report.h"
#include "core/net/http_data_loader.h"
#include "core/net/net_settings.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/threading/thread_pool.h"

namespace IMStat {

namespace {
std::mutex g_lastLock;
platform::Ref<platform::AsyncAction> g_last;
}  // namespace

void StatUploader::Report(Stat& stat, const XOBRA_EVENT& stopEvent) {
  // Stays empty when there are no login settings; the report is built all the same.
  XOBRA_CString language;
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) language = settings->GetActiveLanguage();
  StartUpload(BuildReport(stat, language), stopEvent);
}

platform::Ref<platform::AsyncAction> StatUploader::StartUpload(const XOBRA_CString& report,
                                                               const XOBRA_EVENT& stopEvent) {
  // Both values are captured by copy, because the work item can outlive the caller's references.
  auto action = platform::threading::ThreadPool::RunAsync([report, stopEvent] { UploadReport(report, stopEvent); });
  std::lock_guard<std::mutex> g(g_lastLock);
  g_last = action;
  return action;
}

platform::Ref<platform::AsyncAction> StatUploader::LastUploadForTest() {
  std::lock_guard<std::mutex> g(g_lastLock);
  return g_last;
}

bool StatUploader::UploadReport(const XOBRA_CString& report, const XOBRA_EVENT& stopEvent) {
  const XOBRA_CString deviceId(XOBRA_GetDeviceId().View());
  const XOBRA_CString key = MakeReportKey(deviceId);
  if (key.IsEmpty()) return false;
  // Enciphered first, then escaped, so that arbitrary cipher bytes fit into a form field.
  const std::string data = PercentEncodeBytes(EncipherReport(key, report));
  XOBRA_CString url = XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kStatServerUrl,
                                          XOBRA_NetSettingsKeys::kStatServerUrlDefault);
  // kPath starts with a slash, so a setting ending in one would otherwise give two.
  url.TrimRight(u"/");
  url += kPath;
  // The prefix is 8 characters long; a shorter address simply compares unequal.
  const bool https = url.Left(8).CompareNoCase(u"https://") == 0;
  XOBRA_CHttpDataLoader loader(url, XOBRA_CHttpDataLoader::kPost, https);
  loader.AddParam("login", platform::Utf16ToUtf8(deviceId.View()));
  loader.AddParam("data", data);
  if (loader.Execute(stopEvent) != 0) return false;
  if (!(loader.GetResponseCode() == u"200")) return false;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->ResetStatistics();
  return true;
}

}  // namespace IMStat
