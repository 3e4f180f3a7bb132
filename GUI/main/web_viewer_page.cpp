/*
 * Loads the address handed over by navigation into the bound web view and lets the load's outcome
 * decide what is visible. Descriptor ties the named parts of the view to fields and their events
 * to handlers, and the constructor adds a weak subscription for view state changes. OnNavigatedTo
 * then starts the load or refuses the address, after which OnLoadCompleted or OnNavigationFailed
 * ends the progress display. The navigation parameter is kept in params_, so that the button for
 * the external browser can later ask for the same mail.
 */
#include "GUI/main/web_viewer_page.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

const XamlViewDescriptor<WebViewerPage>& WebViewerPage::Descriptor() {
  // The lambda runs on the first call only, so the view is also registered for the lint once, and
  // later calls return the same object.
  static const auto descriptor = [] {
    XamlViewDescriptor<WebViewerPage> d;
    d.uri = u"ms-appx:///Pages/WebViewerPage/WebViewerPage.xaml";
    d.Bind(u"mpSkinImageLeft", &WebViewerPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &WebViewerPage::mpSkinImageRight);
    d.Bind(u"mpProgress", &WebViewerPage::mpProgress);
    d.Bind(u"mpBrowser", &WebViewerPage::mpBrowser);
    d.Bind(u"mpErrorObject", &WebViewerPage::mpErrorObject);
    d.Bind(u"BackButton", &WebViewerPage::BackButton);
    d.Bind(u"mpWebViewTitle", &WebViewerPage::mpWebViewTitle);
    d.Bind(u"OpenInBrowser", &WebViewerPage::OpenInBrowser);
    d.Wire(1, &xaml::controls::WebView::LoadCompleted, &WebViewerPage::OnLoadCompleted);
    d.Wire(1, &xaml::controls::WebView::NavigationFailed, &WebViewerPage::OnNavigationFailed);
    d.Wire(1, &xaml::controls::WebView::ScriptNotify, &WebViewerPage::OnScriptNotify);
    d.Wire(2, &xaml::controls::ButtonBase::Click, &WebViewerPage::OnBackButtonClick);
    d.Wire(3, &xaml::controls::ButtonBase::Click, &WebViewerPage::OnOpenInBrowserClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kWebViewerPageViewRegistered = (&WebViewerPage::Descriptor() != nullptr);

WebViewerPage::WebViewerPage() {
  // Comes first because the handlers and GoToViewState work on the view's parts and states.
  InitializeComponent();
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  if (!pages) return;
  pages->ViewStateChanged.add_weak<WebViewerPage>(
      Ref<WebViewerPage>(this),
      [](const Ref<WebViewerPage>& self, const Ref<platform::Object>& sender, const Ref<VisualStateParams>& e) {
        self->OnViewStateChanged(sender, e);
      });
  // The event reports later changes only, so the state already in force is applied by hand.
  GoToViewState(pages->CurrentViewStateName());
}

void WebViewerPage::GoToViewState(const String& name) {
  xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false);
}

void WebViewerPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  auto params = platform::safe_cast<WebViewerParams>(e->Parameter());
  if (!params->Url()) return;
  // The address is the server's: only the web's own schemes are loaded.
  const String scheme = params->Url()->SchemeName();
  // A refused address never reaches Navigate, so no load event would follow to hide the progress
  // bar; ShowError does it at once.
  if (scheme == u"http" || scheme == u"https") {
    if (mpBrowser) mpBrowser->Navigate(params->Url()->AbsoluteUri());
  } else {
    ShowError();
  }
  if (mpWebViewTitle) mpWebViewTitle->Text(params->Title());
  // Kept for a refused address too, so the external browser button still has the mail id. A
  // parameter without an address returns earlier and leaves the previous one in place.
  params_ = params;
}

void WebViewerPage::HideProgress() {
  if (!mpProgress) return;
  mpProgress->Value(100);
  mpProgress->IsEnabled(false);
  mpProgress->Visibility(xaml::Visibility::Collapsed);
}

void WebViewerPage::ShowError() {
  HideProgress();
  if (mpBrowser) mpBrowser->Visibility(xaml::Visibility::Collapsed);
  if (mpErrorObject) mpErrorObject->Visibility(xaml::Visibility::Visible);
}

void WebViewerPage::OnLoadCompleted(Ref<platform::Object>, Ref<xaml::navigation::NavigationEventArgs>) {
  HideProgress();
}

void WebViewerPage::OnNavigationFailed(Ref<platform::Object>, Ref<xaml::controls::WebViewNavigationFailedEventArgs>) {
  ShowError();
}

void WebViewerPage::OnScriptNotify(Ref<platform::Object>, Ref<xaml::controls::NotifyEventArgs>) {
  // Notifications of the shown page are ignored.
}

void WebViewerPage::OnBackButtonClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  // On the first page of the history the click does nothing.
  if (frame && frame->CanGoBack()) frame->GoBack();
}

void WebViewerPage::OnOpenInBrowserClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto gui = GetGUIDispatcher();
  auto container = gui ? gui->GetIMContainer() : nullptr;
  Ref<CBaseIM> im = container ? container->GetRootIM() : nullptr;
  if (!im) return;  // no account: nothing to open
  // Passes the mail id, not the address on show: CVelkinIM::OpenMailbox requests a new signed link
  // for it. Without a parameter the id is empty, which there selects the mailbox start page.
  im->OpenMailbox(params_ ? params_->MailId() : String(), false);
}

void WebViewerPage::OnViewStateChanged(const Ref<platform::Object>&, const Ref<VisualStateParams>& e) {
  if (e) GoToViewState(e->StateName());
}

}  // namespace GUI
