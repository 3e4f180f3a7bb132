/*
 * Keeps one native GTK web view per live WebView element and lays it over the window's drawn
 * content. Sync compares the element tree and the open popups with the table of entries, drops
 * views whose element is gone, makes missing ones, then places, shows and loads them. Page events
 * come back through the static callbacks, which find their entry by the data pointer and raise
 * events on the element while it still exists. Sync, like the GTK calls in it, belongs on the UI
 * thread.
 */
#include "platform/xaml/window/web_view_host.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/module.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/window/webkit/webkit_module.h"

namespace platform::xaml::window {

using controls::WebErrorStatus;
using controls::WebView;

namespace {

constexpr int kMaxWebViewWalkDepth = 1024;

// The WebKitGTK module, loaded with the first view; nullptr when it cannot
// be (the views are then not shown, and their pages report nothing).
const VelkinWebKitModule* WebKit() {
  // The static is initialised once, so a failed load is remembered too and later Syncs do not try
  // again.
  static const VelkinWebKitModule* module = platform::modules::Functions<VelkinWebKitModule>(
      kVelkinWebKitModuleName, kVelkinWebKitModuleEntry, kVelkinWebKitModuleVersion);
  return module;
}

// A collapsed element ends the walk for its whole subtree. Sync therefore drops the views below
// it, and they load their pages afresh when they reappear.
void CollectWebViews(UIElement& e, std::vector<WebView*>& out, int depth) {
  if (depth > kMaxWebViewWalkDepth || e.Visibility() == Visibility::Collapsed) return;
  if (auto* w = dynamic_cast<WebView*>(&e)) out.push_back(w);
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) CollectWebViews(*e.VisualChild(i), out, depth + 1);
}

// Shown at all: visible up to the root and with an area.
bool Shown(const WebView& w) {
  if (!w.IsLive()) return false;
  const UIElement* e = &w;
  for (int d = 0; e && d < kMaxWebViewWalkDepth; e = e->VisualParent(), ++d) {
    if (e->Visibility() == Visibility::Collapsed || !(e->Opacity() > 0)) return false;
  }
  // A view under one unit wide or high is hidden but keeps its entry and page; so is one under
  // zero opacity.
  return w.RenderSize().Width >= 1 && w.RenderSize().Height >= 1;
}

}  // namespace

struct WebViewHost::Impl {
  struct Entry {
    // Weak, so an entry does not keep its element alive; callbacks and Sync must resolve it first.
    WeakRef<WebView> element;
    GtkWidget* view = nullptr;
    String loaded_source;
    String loaded_html;
    bool from_string = false;
    // Set by a failure or a 404 and cleared when the next load starts. For a 404, the commit
    // raises NavigationFailed and the finish that follows is then swallowed; a 500 still ends in
    // LoadCompleted.
    bool failed = false;
    Impl* host = nullptr;
  };
  GtkWidget* layer = nullptr;
  // The raw key serves only for lookup. Entries sit behind unique_ptr because their address is the
  // callbacks' data and must stay fixed.
  std::unordered_map<const WebView*, std::unique_ptr<Entry>> entries;

  static Entry& Of(void* data) { return *static_cast<Entry*>(data); }
  static void OnLoadStarted(void* data) { Of(data).failed = false; }
  static void OnLoadFinished(void* data, const char* uri) {
    Entry& e = Of(data);
    if (e.failed) return;
    if (auto w = e.element.Resolve()) w->RaiseLoadCompleted(e.from_string ? String() : String::FromUtf8(uri));
  }
  static void OnLoadFailed(void* data, const char* uri, int network_error) {
    Entry& e = Of(data);
    e.failed = true;
    const WebErrorStatus status = network_error ? WebErrorStatus::CannotConnect : WebErrorStatus::Unknown;
    if (auto w = e.element.Resolve()) w->RaiseNavigationFailed(String::FromUtf8(uri), status);
  }
  static void OnLoadCommitted(void* data, int http_status, const char* uri) {
    // An HTTP error page still finishes loading; 404 is reported as failed.
    if (http_status != 404) return;
    Entry& e = Of(data);
    e.failed = true;
    if (auto w = e.element.Resolve()) w->RaiseNavigationFailed(String::FromUtf8(uri), WebErrorStatus::NotFound);
  }
  static void OnNotify(void* data, const char* uri_text, const char* value) {
    Entry& e = Of(data);
    auto w = e.element.Resolve();
    if (!w) return;
    const std::string uri = uri_text;
    // The view's own string content has no address of its own ("about:blank"
    // while it shows that content); a page without one notifies nothing.
    if (uri.empty()) return;
    const String calling = e.from_string && uri == "about:blank" ? String() : String::FromUtf8(uri);
    w->RaiseScriptNotify(String::FromUtf8(value), calling);
  }
  // Positional: the order must match the module's struct. Static storage keeps the table valid for
  // as long as views use it.
  static constexpr VelkinWebViewEvents kEvents = {OnLoadStarted, OnLoadCommitted, OnLoadFinished, OnLoadFailed,
                                                  OnNotify};

  // A view for `w`; nullptr without the WebKitGTK module.
  Entry* Make(WebView* w) {
    const VelkinWebKitModule* webkit = WebKit();
    if (!webkit) return nullptr;
    auto entry = std::make_unique<Entry>();
    entry->element = WeakRef<WebView>(w);
    entry->host = this;
    entry->view = webkit->create_view(&kEvents, entry.get());
    // Start alignment makes the margins set in Sync act as the offset from the layer's top left
    // corner.
    gtk_widget_set_halign(entry->view, GTK_ALIGN_START);
    gtk_widget_set_valign(entry->view, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(layer), entry->view);
    Entry* raw = entry.get();
    entries.emplace(w, std::move(entry));
    return raw;
  }

  void Drop(std::unique_ptr<Entry>& e) {
    if (!e->view) return;
    // Release comes before removal, because the overlay may hold the last reference to the widget.
    WebKit()->release_view(e->view);
    gtk_overlay_remove_overlay(GTK_OVERLAY(layer), e->view);
    e->view = nullptr;
  }

  ~Impl() {
    for (auto& [k, e] : entries) Drop(e);
  }
};

// The layer is borrowed and must outlive the host, whose destructor still removes views from it.
WebViewHost::WebViewHost(GtkWidget* layer) : impl_(std::make_unique<Impl>()) { impl_->layer = layer; }
WebViewHost::~WebViewHost() = default;
std::size_t WebViewHost::ViewCount() const { return impl_->entries.size(); }

void WebViewHost::Sync(const xaml::Window& window) {
  std::vector<WebView*> live;
  if (auto c = window.Content()) CollectWebViews(*c, live, 0);
  for (auto& p : controls::primitives::Popup::OpenPopups()) {
    if (auto child = p->Child()) CollectWebViews(*child, live, 0);
  }
  // Views of elements that left the tree go.
  for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
    auto w = it->second->element.Resolve();
    const bool kept = w && std::find(live.begin(), live.end(), w.get()) != live.end();
    if (!kept) {
      impl_->Drop(it->second);
      it = impl_->entries.erase(it);
    } else {
      ++it;
    }
  }
  for (WebView* w : live) {
    auto it = impl_->entries.find(w);
    Impl::Entry* made = it != impl_->entries.end() ? it->second.get() : impl_->Make(w);
    if (!made) continue;
    Impl::Entry& e = *made;
    // Hidden views skip loading as well, so a page is first fetched when its element is shown.
    if (!Shown(*w)) {
      gtk_widget_set_visible(e.view, FALSE);
      continue;
    }
    const Point at = w->ToRootMatrix().Transform({0, 0});
    // GTK margins cannot be negative, hence the clamp: a corner at (-12.4, 30.6) gives margins 0
    // and 31.
    gtk_widget_set_margin_start(e.view, static_cast<int>(std::lround(std::max(0.0, at.X))));
    gtk_widget_set_margin_top(e.view, static_cast<int>(std::lround(std::max(0.0, at.Y))));
    gtk_widget_set_size_request(e.view, static_cast<int>(std::lround(w->RenderSize().Width)),
                                static_cast<int>(std::lround(w->RenderSize().Height)));
    gtk_widget_set_visible(e.view, TRUE);
    // Loads only on a change from what was last loaded, so repeated Syncs do not restart the page.
    if (w->LastHtml() != e.loaded_html) {
      e.loaded_html = w->LastHtml();
      e.from_string = true;
      WebKit()->load_html(e.view, e.loaded_html.ToUtf8().c_str());
    } else if (w->Source() != e.loaded_source) {
      e.loaded_source = w->Source();
      // A cleared source is recorded but loads nothing, so the current page stays.
      if (!e.loaded_source.IsEmpty()) {
        e.from_string = false;
        WebKit()->load_uri(e.view, e.loaded_source.ToUtf8().c_str());
      }
    }
  }
}

}  // namespace platform::xaml::window
