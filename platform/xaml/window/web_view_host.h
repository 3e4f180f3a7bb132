// The WebView elements of the live tree shown as WebKitGTK views: each
// element gets one view, placed over the drawing in the window's GtkOverlay at the element's
// arranged rectangle, moved and hidden with it (a collapsed, unloaded or
// zero-sized element hides its view; a released element's view goes).
// Setting Source loads that address; NavigateToString loads the string.
// Load completion raises LoadCompleted, a failure NavigationFailed (with
// CannotConnect for network errors, NotFound for HTTP 404, else Unknown),
// and a page's window.external.notify(text) reaches ScriptNotify only from
// the pages the element allows (WebView::IsScriptNotifyAllowed).
//
// Internal to the GTK window (it takes the overlay as an opaque widget).
// Threading: UI thread only. Failures: none thrown; a page that cannot load
// is reported through NavigationFailed.
#pragma once

#include <memory>

#include "platform/xaml/window.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::xaml::window {

class WebViewHost {
 public:
  // `overlay` is the window's GtkOverlay; each view is one of its overlays.
  explicit WebViewHost(GtkWidget* overlay);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;
  // Brings the views in line with the tree (after each layout pass).
  void Sync(const xaml::Window& window);
  // How many views exist now.
  std::size_t ViewCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xaml::window
