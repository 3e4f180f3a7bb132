// The plain-text toast document, built without being shown:
//   <toast><visual><binding template="ToastText01"><text id="1">TEXT</text>
//   </binding></visual></toast>
// Nothing else goes in (no launch text, image, audio or duration). The
// program's text toasts and the background tasks' toast share it.
// Failures: a failing document call throws the platform's exception.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/data/xml_dom.h"

namespace platform::notifications {

Ref<data::XmlDocument> BuildToastXml(const String& text);

}  // namespace platform::notifications
