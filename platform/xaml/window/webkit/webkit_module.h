// The WebKitGTK half of the window's web views, built as the module
// libvelkin_webkit.so (platform/core/module.h) and loaded when the first web
// view is made, so the program starts without WebKitGTK and the libraries it
// brings. The window keeps the views' logic (web_view_host.cpp); the module
// makes the views, loads pages and reports their events.
// Threading: UI thread only, like the views.
#pragma once

typedef struct _GtkWidget GtkWidget;

extern "C" {

// What a view reports; `data` is the pointer given to create_view.
struct VelkinWebViewEvents {
  void (*load_started)(void* data);
  // The main resource's answer arrived: its HTTP status (0 when none) and address.
  void (*load_committed)(void* data, int http_status, const char* uri);
  void (*load_finished)(void* data, const char* uri);
  // `network_error`: 1 for an error of the network (no connection), else 0.
  void (*load_failed)(void* data, const char* uri, int network_error);
  // window.external.notify(value) of the top frame's document at `uri`.
  void (*notify)(void* data, const char* uri, const char* value);
};

struct VelkinWebKitModule {
  int version;  // kVelkinWebKitModuleVersion
  // A new view (floating reference, as a GTK widget is made) reporting to `events`.
  GtkWidget* (*create_view)(const VelkinWebViewEvents* events, void* data);
  // Stops the reports of `view` (before it leaves the window).
  void (*release_view)(GtkWidget* view);
  void (*load_html)(GtkWidget* view, const char* html);
  void (*load_uri)(GtkWidget* view, const char* uri);
};

// The module's entry point (symbol "velkin_webkit_module").
const VelkinWebKitModule* velkin_webkit_module(void);
}

constexpr int kVelkinWebKitModuleVersion = 1;
constexpr const char* kVelkinWebKitModuleName = "velkin_webkit";
constexpr const char* kVelkinWebKitModuleEntry = "velkin_webkit_module";
