#include "platform/xaml/window/webkit/webkit_module.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace {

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

constexpr const char* kTargetKey = "velkin-webkit-target";

// Where a view's events go; owned by the view (object data).
struct Target {
  VelkinWebViewEvents events;
  void* data;
};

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

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* t = static_cast<Target*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    t->events.load_started(t->data);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    t->events.load_committed(t->data, status, uri ? uri : "");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    t->events.load_finished(t->data, uri ? uri : "");
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto* t = static_cast<Target*>(data);
  t->events.load_failed(t->data, uri ? uri : "", error && error->domain == WEBKIT_NETWORK_ERROR ? 1 : 0);
  return FALSE;
}

void OnNotify(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* t = static_cast<Target*>(data);
  const std::string uri = Member(value, "uri");
  const std::string text = Member(value, "value");
  t->events.notify(t->data, uri.c_str(), text.c_str());
}

GtkWidget* CreateView(const VelkinWebViewEvents* events, void* data) {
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
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  auto* target = new Target{*events, data};
  g_object_set_data_full(G_OBJECT(view), kTargetKey, target, [](gpointer p) { delete static_cast<Target*>(p); });
  g_signal_connect(ucm, "script-message-received::notify", G_CALLBACK(OnNotify), target);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), target);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), target);
  return view;
}

void ReleaseView(GtkWidget* view) {
  auto* target = static_cast<Target*>(g_object_get_data(G_OBJECT(view), kTargetKey));
  if (!target) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_handlers_disconnect_by_data(ucm, target);
  g_signal_handlers_disconnect_by_data(view, target);
}

void LoadHtml(GtkWidget* view, const char* html) { webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, nullptr); }
void LoadUri(GtkWidget* view, const char* uri) { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri); }

const VelkinWebKitModule kModule = {kVelkinWebKitModuleVersion, CreateView, ReleaseView, LoadHtml, LoadUri};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VelkinWebKitModule* velkin_webkit_module(void) {
  return &kModule;
}
