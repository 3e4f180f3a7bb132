// GUI::WebViewerParams: the navigation parameter of the in-application web
// viewer page (type name kWebViewerPageType): the address to show, the
// page's title and, for a mailbox letter, its mail id; all null after
// construction. Only what the accounts use is here; the main screen adds
// the page itself (registered under the type name). UI thread only.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/core/uri.h"

namespace GUI {

inline constexpr const char16_t* kWebViewerPageType = u"GUI.WebViewerPage";

class WebViewerParams : public platform::Object {
 public:
  WebViewerParams() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.WebViewerParams"; }

  const platform::Ref<platform::Uri>& Uri() const { return uri_; }
  void Uri(platform::Ref<platform::Uri> uri) { uri_ = std::move(uri); }
  platform::String Title() const { return title_; }
  void Title(platform::String title) { title_ = std::move(title); }
  platform::String MailId() const { return mail_id_; }
  void MailId(platform::String id) { mail_id_ = std::move(id); }

 private:
  platform::Ref<platform::Uri> uri_;
  platform::String title_;
  platform::String mail_id_;
};

}  // namespace GUI
