// The accounts' signed web links: the product account's profile and mailbox
// (in the browser, or the mailbox on the in-application viewer) and the
// second network's profile (always in the browser). The link comes from the
// core's answer to a CSignedUrlRequest; only an absolute http or https
// address is opened. Anything else is dropped with a line on the error
// stream that never holds the link (it carries the user's signature).
#include <iostream>
#include <string>
#include <utility>

#include "GUI/app/file_info_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/web_viewer_page.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The link as an address the launcher or the viewer may open; null (and
// logged) for anything but an absolute http or https address.
Ref<platform::Uri> SafeLink(const String& url) {
  Ref<platform::Uri> uri;
  try {
    uri = platform::make<platform::Uri>(url);
  } catch (const platform::Exception&) {
    std::clog << "velkin: a signed link that is not a valid address was dropped\n";
    return nullptr;
  }
  if (uri->SchemeName() != u"http" && uri->SchemeName() != u"https") {
    std::clog << "velkin: a signed link that is neither http nor https was dropped\n";
    return nullptr;
  }
  return uri;
}

void OpenInBrowser(const String& url) {
  if (Ref<platform::Uri> uri = SafeLink(url)) {
    static_cast<void>(platform::system::Launcher::LaunchUriAsync(uri));  // the result is not used
  }
}

// The application's root frame, where the active pages offer one.
template <class Pages>
Ref<platform::xaml::controls::Frame> RootFrameOf(Pages& pages) {
  return pages.GetRootFrame();
}

// Sends the request later on the UI thread, as account operations do; its
// signed link goes to `open`, its other events do nothing.
template <class Open>
void SendForLink(const Ref<CSignedUrlRequest>& request, Open open) {
  request->Succeeded.add([open = std::move(open)](const Ref<platform::Object>&, const Ref<platform::Object>& arg) {
    if (auto url = platform::try_unbox<String>(arg)) open(*url);
  });
  request->Started.add([](const Ref<platform::Object>&, const Ref<platform::Object>&) {});
  request->Failed.add([](const Ref<platform::Object>&, const Ref<platform::Object>&) {});
  if (auto dispatcher = GetGUIDispatcher()) {
    dispatcher->Execute([request] {
      if (auto d = GetGUIDispatcher()) d->SendRequest(request);
    });
  }
}

}  // namespace

// --- product network ---

void CVelkinIM::OpenMailbox(const String& mail_id, bool in_application) {
  CheckNotDisposed();
  auto request = platform::make<CSignedUrlRequest>();
  if (mail_id.IsEmpty()) {
    request->Target(in_application ? CSignedUrlRequest::kMailboxStartMobile : CSignedUrlRequest::kMailboxStart);
  } else {
    request->Target(in_application ? CSignedUrlRequest::kMailboxReadMessageMobile
                                   : CSignedUrlRequest::kMailboxReadMessage);
    request->MailId(mail_id);
  }
  SendSignedUrlRequest(request, in_application);
}

void CVelkinIM::OpenProfilePage() {
  CheckNotDisposed();
  auto request = platform::make<CSignedUrlRequest>();
  request->Target(CSignedUrlRequest::kUserProfile);
  SendSignedUrlRequest(request, false);
}

void CVelkinIM::SendSignedUrlRequest(const Ref<CSignedUrlRequest>& request, bool in_application) {
  CheckNotDisposed();
  if (!request) return;
  const String service_login = Login() ? Login()->GetNetworkLogin() : String();
  // The handler keeps the request's mail id, not the request (which holds
  // the handler).
  const String mail_id = request->MailId();
  SendForLink(request, [in_application, service_login, mail_id](const String& url) {
    OnSignedUrlReceived(url, in_application, service_login, mail_id);
  });
}

void CVelkinIM::OnSignedUrlReceived(const String& url, bool in_application, const String& service_login,
                                    const String& mail_id) {
  if (!in_application) {
    OpenInBrowser(url);
    return;
  }
  Ref<WebViewerParams> params = MakeMailViewerParams(url, service_login, mail_id);
  if (!params) return;
  auto dispatcher = GetGUIDispatcher();
  Ref<ActivePages> pages = dispatcher ? dispatcher->GetActivePages() : nullptr;
  if (!pages) return;
  if (Ref<platform::xaml::controls::Frame> frame = RootFrameOf(*pages)) {
    static_cast<void>(frame->Navigate(String(kWebViewerPageType), params));
  }
}

Ref<WebViewerParams> CVelkinIM::MakeMailViewerParams(const String& url, const String& service_login,
                                                     const String& mail_id) {
  Ref<platform::Uri> uri = SafeLink(url);
  if (!uri) return nullptr;
  auto params = platform::make<WebViewerParams>();
  params->Url(uri);
  params->Title(String(service_login.Str() + u" - " + LoadResourceString(u"default_mail_title").Str()));
  params->MailId(mail_id);
  return params;
}

// --- second network ---

void CTazuIM::OpenProfilePage() {
  CheckNotDisposed();
  auto request = platform::make<CSignedUrlRequest>();
  request->Target(CSignedUrlRequest::kUserProfile);
  SendForLink(request, [](const String& url) { OnSignedUrlReceived(url); });
}

void CTazuIM::OnSignedUrlReceived(const String& url) { OpenInBrowser(url); }

}  // namespace GUI
