#include "platform/xaml/window/web_view_host.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xaml/controls/primitives.h"

namespace platform::xaml::window {

using controls::WebErrorStatus;
using controls::WebView;

namespace {

constexpr int kMaxWebViewWalkDepth = 1024;

// window.external.notify(text), as the pages of the system call it. The
// page's function only raises a DOM event on its own document; a script in
// a separate script world (which the page cannot reach) of the top frame
// alone forwards it with the address of the document it came from. So a
// frame of another origin inside an allowed page cannot notify, and a
// message is judged by the page that sent it, not by the view's address
// when the message is handled.
constexpr const char* kNotifyWorld = "velkin-notify";
constexpr const char* kNotifyScript =
    "window.external = window.external || {};"
    "window.external.notify = function (v) {"
    "  document.dispatchEvent(new CustomEvent('velkin-external-notify', {detail: String(v)}));"
    "};";
constexpr const char* kNotifyBridge =
    "document.addEventListener('velkin-external-notify', function (e) {"
    "  window.webkit.messageHandlers.notify.postMessage({uri: String(location.href), value: String(e.detail)});"
    "}, true);";

// A string member of a message object, or empty.
std::string Member(JSCValue* object, const char* name) {
  std::string out;
  if (!object || !jsc_value_is_object(object)) return out;
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    if (text) out = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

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
  return w.RenderSize().Width >= 1 && w.RenderSize().Height >= 1;
}

}  // namespace

struct WebViewHost::Impl {
  struct Entry {
    WeakRef<WebView> element;
    GtkWidget* view = nullptr;
    String loaded_source;
    String loaded_html;
    bool from_string = false;
    bool failed = false;
    Impl* host = nullptr;
  };
  GtkWidget* layer = nullptr;
  std::unordered_map<const WebView*, std::unique_ptr<Entry>> entries;

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    if (event == WEBKIT_LOAD_STARTED) e->failed = false;
    if (event != WEBKIT_LOAD_FINISHED || e->failed) return;
    if (auto w = e->element.Resolve()) {
      const char* uri = webkit_web_view_get_uri(view);
      w->RaiseLoadCompleted(e->from_string ? String() : String::FromUtf8(uri ? uri : ""));
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    e->failed = true;
    WebErrorStatus status = WebErrorStatus::Unknown;
    if (error && error->domain == WEBKIT_NETWORK_ERROR) status = WebErrorStatus::CannotConnect;
    if (auto w = e->element.Resolve()) w->RaiseNavigationFailed(String::FromUtf8(uri ? uri : ""), status);
    return FALSE;
  }

  static void OnHttpFinished(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // An HTTP error page still finishes loading; 404 is reported as failed.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* e = static_cast<Entry*>(data);
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    if (response && webkit_uri_response_get_status_code(response) == 404) {
      e->failed = true;
      if (auto w = e->element.Resolve()) {
        w->RaiseNavigationFailed(String::FromUtf8(webkit_uri_response_get_uri(response)), WebErrorStatus::NotFound);
      }
    }
  }

  static void OnNotify(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    auto w = e->element.Resolve();
    if (!w) return;
    const std::string uri = Member(value, "uri");
    const std::string text = Member(value, "value");
    // The view's own string content has no address of its own ("about:blank"
    // while it shows that content); a page without one notifies nothing.
    if (uri.empty()) return;
    const String calling = e->from_string && uri == "about:blank" ? String() : String::FromUtf8(uri);
    w->RaiseScriptNotify(String::FromUtf8(text), calling);
  }

  Entry& Make(WebView* w) {
    auto entry = std::make_unique<Entry>();
    entry->element = WeakRef<WebView>(w);
    entry->host = this;
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, "notify", kNotifyWorld);
    WebKitUserScript* script = webkit_user_script_new(kNotifyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    WebKitUserScript* bridge = webkit_user_script_new_for_world(kNotifyBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                kNotifyWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    entry->view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    Entry* raw = entry.get();
    g_signal_connect(ucm, "script-message-received::notify", G_CALLBACK(OnNotify), raw);
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(OnLoadChanged), raw);
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(OnHttpFinished), raw);
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(OnLoadFailed), raw);
    gtk_widget_set_halign(entry->view, GTK_ALIGN_START);
    gtk_widget_set_valign(entry->view, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(layer), entry->view);
    auto& ref = *entry;
    entries.emplace(w, std::move(entry));
    return ref;
  }

  void Drop(std::unique_ptr<Entry>& e) {
    if (!e->view) return;
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(e->view));
    g_signal_handlers_disconnect_by_data(ucm, e.get());
    g_signal_handlers_disconnect_by_data(e->view, e.get());
    gtk_overlay_remove_overlay(GTK_OVERLAY(layer), e->view);
    e->view = nullptr;
  }

  ~Impl() {
    for (auto& [k, e] : entries) Drop(e);
  }
};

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
    Impl::Entry& e = it != impl_->entries.end() ? *it->second : impl_->Make(w);
    if (!Shown(*w)) {
      gtk_widget_set_visible(e.view, FALSE);
      continue;
    }
    const Point at = w->ToRootMatrix().Transform({0, 0});
    gtk_widget_set_margin_start(e.view, static_cast<int>(std::lround(std::max(0.0, at.X))));
    gtk_widget_set_margin_top(e.view, static_cast<int>(std::lround(std::max(0.0, at.Y))));
    gtk_widget_set_size_request(e.view, static_cast<int>(std::lround(w->RenderSize().Width)),
                                static_cast<int>(std::lround(w->RenderSize().Height)));
    gtk_widget_set_visible(e.view, TRUE);
    if (w->LastHtml() != e.loaded_html) {
      e.loaded_html = w->LastHtml();
      e.from_string = true;
      webkit_web_view_load_html(WEBKIT_WEB_VIEW(e.view), e.loaded_html.ToUtf8().c_str(), nullptr);
    } else if (w->Source() != e.loaded_source) {
      e.loaded_source = w->Source();
      if (!e.loaded_source.IsEmpty()) {
        e.from_string = false;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(e.view), e.loaded_source.ToUtf8().c_str());
      }
    }
  }
}

}  // namespace platform::xaml::window
