/*
 * Turns a toast's XML into the plain strings of a desktop notification and holds the one backend
 * that sends them. ReadToastDocument walks the document, passing texts through BoundedUtf8 and,
 * for the body alone, on through EscapeMarkup, while image addresses go through LocalImagePath,
 * which looks at the disk. That reading half keeps no state. The backend half shares one
 * mutex-guarded slot, filled on first request or by SetNotificationBackend.
 */
#include "platform/notifications/desktop_notification.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/core/exception.h"
#include "platform/notifications/sd_bus_backend.h"
#include "platform/resources/package_root.h"

namespace platform::notifications {

namespace {

using data::IXmlNode;
using data::XmlElement;

// The first child element of `parent` named `name`, or null.
Ref<XmlElement> ChildElement(const Ref<IXmlNode>& parent, std::u16string_view name) {
  // A null parent gives null, so lookups can be nested: without a "visual" the search for
  // "binding" just finds nothing.
  if (!parent) return nullptr;
  for (auto child = parent->FirstChild(); child; child = child->NextSibling()) {
    auto element = as<XmlElement>(child);
    if (element && element->TagName().View() == name) return element;
  }
  return nullptr;
}

// UTF-8 of at most kMaxText units of `text` (a surrogate pair is never
// split), without NUL characters, which a bus string cannot carry.
std::string BoundedUtf8(std::u16string_view text) {
  if (text.size() > kMaxText) {
    std::size_t n = kMaxText;
    // If unit 4095 is a high surrogate, its low half at 4096 would be cut off, so only 4095 units
    // are kept.
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text = text.substr(0, n);
  }
  std::u16string clean;
  clean.reserve(text.size());
  for (char16_t c : text) {
    if (c != 0) clean.push_back(c);
  }
  return Utf16ToUtf8(clean);
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsRegularFile(const std::filesystem::path& path) {
  // The error_code overload makes an unreadable path count as "no file" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

struct BackendSlot {
  std::mutex lock;
  std::shared_ptr<INotificationBackend> backend;
};

BackendSlot& Slot() {
  // Never deleted, so the slot stays usable while other static objects are destroyed at exit.
  static BackendSlot* slot = new BackendSlot();
  return *slot;
}

}  // namespace

DesktopNotification ReadToastDocument(const data::XmlDocument& document) {
  DesktopNotification n;
  auto root = document.DocumentElement();
  if (!root) return n;
  n.launch = root->GetAttribute(u"launch");
  auto binding = ChildElement(ChildElement(root, u"visual"), u"binding");
  if (binding) {
    for (auto child = binding->FirstChild(); child; child = child->NextSibling()) {
      auto element = as<XmlElement>(child);
      if (!element) continue;
      const auto tag = element->TagName();
      if (tag == u"text") {
        const auto id = element->GetAttribute(u"id");
        // Escaping follows the cut, so no entity is split, and the body may exceed kMaxText: 4096
        // "&" become 20480 characters.
        if (id == u"1") n.summary = BoundedUtf8(element->InnerText().View());
        else if (id == u"2") n.body = EscapeMarkup(BoundedUtf8(element->InnerText().View()));
      } else if (tag == u"image" && n.image_path.empty()) {
        // An address without a usable file leaves the path empty, so a later "image" element is
        // still tried.
        n.image_path = LocalImagePath(element->GetAttribute(u"src").View());
      }
    }
  }
  if (auto audio = ChildElement(root, u"audio")) {
    n.has_audio = true;
    n.silent = audio->GetAttribute(u"silent") == u"true";
  }
  return n;
}

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of an inserted entity is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::string LocalImagePath(std::u16string_view address) {
  if (address.find(u'\0') != std::u16string_view::npos) return {};
  if (StartsWith(address, resources::kPackageScheme)) {
    try {
      auto path = resources::ResolvePackageUri(address);
      return IsRegularFile(path) ? path.string() : std::string();
    } catch (const Exception&) {
      return {};
    }
  }
  constexpr std::u16string_view kFile = u"file:///";
  if (StartsWith(address, kFile)) {
    std::filesystem::path path(Utf16ToUtf8(address.substr(kFile.size() - 1)));
    if (!path.is_absolute()) return {};
    path = path.lexically_normal();
    return IsRegularFile(path) ? path.string() : std::string();
  }
  return {};
}

std::shared_ptr<INotificationBackend> GetNotificationBackend() {
  auto& slot = Slot();
  std::lock_guard<std::mutex> g(slot.lock);
  if (!slot.backend) slot.backend = std::make_shared<SdBusNotificationBackend>();
  return slot.backend;
}

std::shared_ptr<INotificationBackend> SetNotificationBackend(std::shared_ptr<INotificationBackend> backend) {
  auto& slot = Slot();
  std::lock_guard<std::mutex> g(slot.lock);
  // The parameter now holds the replaced backend; if the caller discards it, it is destroyed after
  // the lock is released.
  std::swap(slot.backend, backend);
  return backend;
}

}  // namespace platform::notifications
