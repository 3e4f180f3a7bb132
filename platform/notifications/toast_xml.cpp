/*
 * Builds a new toast document on each call, from the root element down, so callers do not share a
 * tree.
 */
#include "platform/notifications/toast_xml.h"

namespace platform::notifications {

Ref<data::XmlDocument> BuildToastXml(const String& text) {
  auto doc = make<data::XmlDocument>();
  auto toast = doc->CreateElement(u"toast");
  doc->AppendChild(toast);
  auto visual = doc->CreateElement(u"visual");
  toast->AppendChild(visual);
  auto binding = doc->CreateElement(u"binding");
  visual->AppendChild(binding);
  binding->SetAttribute(u"template", u"ToastText01");
  auto line = doc->CreateElement(u"text");
  // The caller's text is the one variable part; template and id are fixed.
  line->InnerText(text);
  line->SetAttribute(u"id", u"1");
  binding->AppendChild(line);
  return doc;
}

}  // namespace platform::notifications
