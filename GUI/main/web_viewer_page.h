// GUI::WebViewerParams: the navigation parameter of the in-application web
// viewer page (type name kWebViewerPageType): the address to show, the
// page's title and, for a mailbox letter, its mail id; all null after
// construction.
//
// GUI::WebViewerPage: a page of the root frame showing one address (the
// web mailbox): the title line, a web view, a progress bar until the first
// load ends, an error panel when loading fails (or the address is not http
// or https: it comes from the server), a back button and an application-bar
// button that opens the same mail in the system's browser through the first
// account. The view is "Pages/WebViewerPage/WebViewerPage.xaml"; the page
// follows the window's view state. UI thread only.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/core/uri.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/active_controls.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

inline constexpr const char16_t* kWebViewerPageType = u"GUI.WebViewerPage";

class WebViewerParams : public platform::Object {
 public:
  WebViewerParams() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.WebViewerParams"; }

  const platform::Ref<platform::Uri>& Url() const { return uri_; }
  void Url(platform::Ref<platform::Uri> uri) { uri_ = std::move(uri); }
  platform::String Title() const { return title_; }
  void Title(platform::String title) { title_ = std::move(title); }
  platform::String MailId() const { return mail_id_; }
  void MailId(platform::String id) { mail_id_ = std::move(id); }

 private:
  platform::Ref<platform::Uri> uri_;
  platform::String title_;
  platform::String mail_id_;
};

class WebViewerPage : public XamlView<WebViewerPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = kWebViewerPageType;
  WebViewerPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<WebViewerPage>& Descriptor();

  // The parameter of the last navigation that carried an address (null
  // until one).
  const platform::Ref<WebViewerParams>& Params() const { return params_; }

  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft, mpSkinImageRight;
  platform::Ref<platform::xaml::controls::ProgressBar> mpProgress;
  platform::Ref<platform::xaml::controls::WebView> mpBrowser;
  platform::Ref<platform::xaml::controls::Grid> mpErrorObject;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpWebViewTitle;
  platform::Ref<AppbarButton> OpenInBrowser;

  // Handlers (wired by the view and the constructor, weakly).
  void OnLoadCompleted(platform::Ref<platform::Object> sender,
                       platform::Ref<platform::xaml::navigation::NavigationEventArgs> e);
  void OnNavigationFailed(platform::Ref<platform::Object> sender,
                          platform::Ref<platform::xaml::controls::WebViewNavigationFailedEventArgs> e);
  void OnScriptNotify(platform::Ref<platform::Object> sender,
                      platform::Ref<platform::xaml::controls::NotifyEventArgs> e);
  void OnBackButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnOpenInBrowserClick(platform::Ref<platform::Object> sender,
                            platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewStateChanged(const platform::Ref<platform::Object>& sender, const platform::Ref<VisualStateParams>& e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void HideProgress();
  void ShowError();
  void GoToViewState(const platform::String& name);

  platform::Ref<WebViewerParams> params_;
};

}  // namespace GUI
