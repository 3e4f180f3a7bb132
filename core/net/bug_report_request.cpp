/*
 * Turns a message and an optional mail address into one form POST and runs it synchronously. Send
 * checks for a login, lets BuildLoader create and fill a loader from the settings, and then
 * executes that loader with the stop event. Values are percent-encoded here because the loader
 * joins names and values with '=' and '&' exactly as it gets them.
 */
#include "core/net/bug_report_request.h"

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/net/http_data_loader.h"
#include "core/net/net_settings.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/text/text_functions.h"

// Works on UTF-8 bytes, not characters, so one letter can give several groups: U+00E9 becomes
// "%C3%A9". A space becomes "%20", not '+'.
std::string XOBRA_PercentEncode(const XOBRA_CString& text) {
  static const char* hex = "0123456789ABCDEF";
  const std::string bytes = platform::Utf16ToUtf8(text.View());
  std::string out;
  // Unsigned, so that b >> 4 gives an index of 0 to 15 for bytes from 0x80 up as well.
  for (unsigned char b : bytes) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

CSendBugReportRequest::CSendBugReportRequest(std::shared_ptr<XOBRA_CIMLoginData> login, XOBRA_EVENT stopEvent,
                                             const XOBRA_CString& message, const XOBRA_CString& email)
    : m_message(message), m_email(email), m_stopEvent(std::move(stopEvent)), m_login(std::move(login)) {}

CSendBugReportRequest::~CSendBugReportRequest() = default;

XOBRA_CString CSendBugReportRequest::SystemLine() const {
  XOBRA_CString line(u"OS: Windows 8; Device: ");
  line += XOBRA_CString(XOBRA_GetProcessorArchitectureText().View());
  line += u"; Application: VelkinMetro ";
  line += XOBRA_CString(XOBRA_GetPackageVersionText().View());
  line += u"; Accounts: ";
  // Without a login the line ends after "Accounts: ". Send refuses that case, but BuildLoader can
  // be called directly.
  if (m_login) {
    line += m_login->GetProtocol();
    line += u":";
    line += m_login->GetInternalLogin();
  }
  return line;
}

XOBRA_CString CSendBugReportRequest::UserAgent() {
  XOBRA_CString agent(u"Mozilla/4.0 (compatible: VelkinMetro ");
  agent += XOBRA_CString(XOBRA_GetPackageVersionText().View());
  agent += u"; Windows 8; ";
  agent += XOBRA_CString(XOBRA_GetProcessorArchitectureText().View());
  agent += u")";
  return agent;
}

// Each call creates a new loader that the caller owns; nothing is sent until its Execute runs.
std::unique_ptr<XOBRA_CHttpDataLoader> CSendBugReportRequest::BuildLoader() const {
  XOBRA_CString language(u"en-US");
  // "en-US" stays in place when there is no settings object.
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) language = settings->GetActiveLanguageTag();
  XOBRA_CString url = XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kSupportServerUrl,
                                          XOBRA_NetSettingsKeys::kSupportServerUrlDefault);
  // kPath starts with its own '/', so a configured URL ending in one would otherwise give "//".
  url.TrimRight(u"/");
  url += kPath;
  const bool https = url.Left(8).CompareNoCase(u"https://") == 0;
  auto loader = std::make_unique<XOBRA_CHttpDataLoader>(url, XOBRA_CHttpDataLoader::kPost, https);

  XOBRA_CString email = m_email;
  XOBRA_FlattenLine(email);
  // Tested after flattening, so the placeholder also replaces an address that flattening leaves
  // empty.
  if (email.IsEmpty())
    email = XOBRA_GetNetSetting(XOBRA_NetSettingsKeys::kSupportPlaceholderMail,
                                XOBRA_NetSettingsKeys::kSupportPlaceholderMailDefault);
  loader->AddParam("fb.communication_email", XOBRA_PercentEncode(email));
  loader->AddParam("fb.message", XOBRA_PercentEncode(m_message));
  // Added without encoding: its letters are all in the set that XOBRA_PercentEncode keeps.
  loader->AddParam("fb.referrer", kReferrer);
  loader->AddParam("Lang", XOBRA_PercentEncode(language));
  loader->AddParam("fb.question.154", "000000000");
  loader->AddParam("fb.question.152", XOBRA_PercentEncode(SystemLine()));
  loader->AddParam("fb.screen_resolution", XOBRA_PercentEncode(XOBRA_CString(XOBRA_GetDisplayScaleText().View())));
  loader->SetHeader(u"User-Agent", UserAgent());
  return loader;
}

int CSendBugReportRequest::Send() {
  if (!m_login) return -1;
  std::unique_ptr<XOBRA_CHttpDataLoader> loader = BuildLoader();
  // Tested after the loader is built, so a stop raised during that work still prevents the
  // request.
  if (!m_stopEvent || m_stopEvent->IsSet()) return -1;
  // Every failure is a failure, a failed redirect (0x800C0014) included.
  return loader->Execute(m_stopEvent) == 0 ? 0 : -1;
}
