/*
 * Reads text settings with a fallback and, at start, plugs the network transport's services into
 * the lower layers through their setters. The CA file setting goes through the same lookup as
 * other settings.
 */
#include "core/net/net_settings.h"

#include <memory>

#include "core/dispatcher/im/bug_report_sender.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/stat.h"
#include "core/net/bug_report_request.h"
#include "core/net/stat_uploader.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"

// Only a non-empty boxed string counts. A null store, a value of another type, an empty text and a
// platform::Exception during the lookup all lead to the fallback.
XOBRA_CString XOBRA_GetNetSetting(const char16_t* key, const char16_t* fallback) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    try {
      platform::Ref<platform::Object> value = settings->GetValue(platform::String(key));
      if (platform::is_box_of<platform::String>(value)) {
        platform::String text = platform::unbox<platform::String>(value);
        if (!text.IsEmpty()) return XOBRA_CString(text.View());
      }
    } catch (const platform::Exception&) {
    }
  }
  return XOBRA_CString(fallback);
}

void XOBRA_InstallNetServices() {
  IMStat::SetDefaultReporter(std::make_shared<IMStat::StatUploader>());
  // The lambda captures nothing. Each report builds its own request, which is destroyed once Send
  // has returned.
  XOBRA_SetBugReportSender([](const std::shared_ptr<XOBRA_CIMLoginData>& login, const XOBRA_EVENT& stopEvent,
                              const XOBRA_CString& message, const XOBRA_CString& mail) {
    CSendBugReportRequest request(login, stopEvent, message, mail);
    return request.Send();
  });
  XOBRA_CString ca = XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kTlsExtraCaFile, u"");
  if (!ca.IsEmpty()) platform::net::TlsSettings::SetAdditionalCaFile(platform::Utf16ToUtf8(ca.View()));
}
