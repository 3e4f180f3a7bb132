// The message factory: the message object a GUI request names.
#include <memory>

#include "core/model/messages/base_im_message.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_sms_service_messages.h"
#include "core/model/messages/im_text_message.h"
#include "core/model/model_values.h"

// Picks the concrete class by the "im_message_type" text. The result is null when that key can't
// be read as a string or names none of the four types, so callers must check it. Every message
// made here is outgoing.
std::shared_ptr<XOBRA_CBaseIMMessage> XOBRA_CBaseIMMessage::CreateFromContainer(const ContainerRef& container) {
  platform::String type;
  if (!xobra_model::ReadBoxed(container, u"im_message_type", type)) return nullptr;
  std::shared_ptr<XOBRA_CBaseIMMessage> message;
  if (type == u"im_message_text") {
    message = std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageOutgoing);
  } else if (type == u"im_message_service") {
    message = std::make_shared<XOBRA_CIMServiceMessage>(XOBRA_IMMessageOutgoing);
  } else if (type == u"im_message_sms_text") {
    message = std::make_shared<XOBRA_CIMSmsMessage>(XOBRA_IMMessageOutgoing);
  } else if (type == u"im_message_upload_file") {
    message = std::make_shared<XOBRA_CIMUploadFileMessage>(XOBRA_IMMessageOutgoing);
  } else {
    return nullptr;
  }
  // A virtual call, so the chosen class reads its own keys: an SMS also takes "contact_sms_number"
  // here.
  message->ReadFromContainer(container);
  return message;
}
