// What a toast becomes on the desktop, and the backend that sends it.
//
// ReadToastDocument turns a toast document ("toast" > "visual" > "binding"
// with "text" id 1 and 2, an optional "image" and "audio") into a
// DesktopNotification: text 1 is the summary (plain text), text 2 the body
// with the service's markup characters escaped, the image only when it is a
// packaged ("ms-appx:///") or absolute "file:///" address of an existing
// local file (a remote address would make the desktop fetch it), "silent"
// from the audio element, and the root's "launch" text. Texts are cut at
// kMaxText UTF-16 units. It never throws for an odd document: missing parts
// read as empty.
//
// INotificationBackend: the process-wide sender (GetNotificationBackend).
// The default is the sd-bus backend on the user's session bus, made on first
// use; tests install their own. A backend never throws for a missing bus or
// service: it records the drop (NotificationLog::RecordDrop).
// Threading: the slot is guarded; Notify may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/string.h"
#include "platform/data/xml_dom.h"

namespace platform::notifications {

struct DesktopNotification {
  std::string summary;     // UTF-8 plain text
  std::string body;        // UTF-8, markup characters escaped
  std::string image_path;  // absolute local path, or empty
  bool has_audio = false;  // the toast named a sound
  bool silent = false;     // the toast asked for no sound
  String launch;           // the launch text; empty: no default action
};

// Longest summary or body kept, in UTF-16 units.
inline constexpr std::size_t kMaxText = 4096;

DesktopNotification ReadToastDocument(const data::XmlDocument& document);

// "&", "<", ">", "'" and '"' as character entities (the notification
// service reads the body as a small markup language).
std::string EscapeMarkup(std::string_view text);

// The local file of an image address, or empty: "ms-appx:///" resolved under
// the package root, "file:///" absolute paths; the file must exist and be a
// regular file. Every other scheme (http, https, ms-appdata ...) gives empty.
std::string LocalImagePath(std::u16string_view address);

class INotificationBackend {
 public:
  virtual ~INotificationBackend() = default;
  // Hands the notification to the desktop, never throws for a missing bus
  // or service (the drop is recorded). Any thread; may return before the
  // service has answered.
  virtual void Notify(const DesktopNotification& notification) = 0;
};

// The process's backend: the installed one, else the session-bus backend
// (made on first use).
std::shared_ptr<INotificationBackend> GetNotificationBackend();
// Installs `backend` (empty: back to the default made on next use) and
// answers the one it replaces.
std::shared_ptr<INotificationBackend> SetNotificationBackend(std::shared_ptr<INotificationBackend> backend);

}  // namespace platform::notifications
