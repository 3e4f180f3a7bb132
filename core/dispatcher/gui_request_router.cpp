// The GUI request router: every user operation of the GUI that needs the
// core arrives as one request container ("gui_request_id",
// "gui_request_type", "gui_request_data") and is handed, on the root thread,
// to exactly one target: an IM container operation, the call-engine proxy,
// the file-transfer engine or the dispatcher's own shutdown. The router
// reports nothing itself: a type it does not know, or a request it cannot
// read, gets no answer.
#include <exception>
#include <iterator>
#include <new>

#include "core/dispatcher/root_dispatcher.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace {

using Container = platform::Ref<GUI::CValueContainer>;
using ContainerOperation = void (XOBRA_IIMContainer::*)(const platform::Guid&, const Container&);

// Who serves a request type.
enum class Target { Container, Shutdown, CallControl, FileTransfer };

struct Route {
  const char16_t* type;
  Target target;
  ContainerOperation operation;  // Target::Container only
  std::int32_t fileKind;         // Target::FileTransfer only
};

// In the order of comparison; the first equal type wins.
constexpr Route kRoutes[] = {
    {u"gui_request_type_usersearch", Target::Container, &XOBRA_IIMContainer::SearchUsers, 0},
    {u"gui_request_type_contact_info", Target::Container, &XOBRA_IIMContainer::GetContactInfo, 0},
    {u"gui_request_type_phone_reg", Target::Container, &XOBRA_IIMContainer::PhoneRegistration, 0},
    {u"gui_request_type_remove_contact", Target::Container, &XOBRA_IIMContainer::RemoveContact, 0},
    {u"gui_request_type_move_contact", Target::Container, &XOBRA_IIMContainer::MoveContact, 0},
    {u"gui_request_type_set_attribute", Target::Container, &XOBRA_IIMContainer::SetContactAttribute, 0},
    {u"gui_request_type_contact_permitions_list", Target::Container, &XOBRA_IIMContainer::GetContactPermissionsList,
     0},
    {u"gui_request_type_change_contact_permitions", Target::Container, &XOBRA_IIMContainer::ChangeContactPermissions,
     0},
    {u"gui_request_type_send_message", Target::Container, &XOBRA_IIMContainer::SendMessage, 0},
    {u"gui_request_type_group_operation", Target::Container, &XOBRA_IIMContainer::GroupOperation, 0},
    {u"gui_request_type_request_signed_url", Target::Container, &XOBRA_IIMContainer::RequestSignedUrl, 0},
    {u"gui_request_type_clear_history", Target::Container, &XOBRA_IIMContainer::ClearHistory, 0},
    {u"gui_request_type_get_suggestions", Target::Container, &XOBRA_IIMContainer::GetSuggestions, 0},
    {u"gui_request_type_shutdown", Target::Shutdown, nullptr, 0},
    {u"gui_request_type_get_image", Target::Container, &XOBRA_IIMContainer::GetImage, 0},
    {u"gui_request_type_save_image", Target::Container, &XOBRA_IIMContainer::SaveImage, 0},
    {u"gui_request_type_bug_report", Target::Container, &XOBRA_IIMContainer::SendBugReport, 0},
    {u"gui_request_type_call_control", Target::CallControl, nullptr, 0},
    {u"gui_request_type_spam_report", Target::Container, &XOBRA_IIMContainer::SendSpamReport, 0},
    {u"gui_request_type_multichat_contacts", Target::Container, &XOBRA_IIMContainer::GetMultichatContacts, 0},
    {u"gui_request_type_multichat_create", Target::Container, &XOBRA_IIMContainer::CreateMultichat, 0},
    {u"gui_request_type_multichat_add_contacts", Target::Container, &XOBRA_IIMContainer::AddMultichatContacts, 0},
    {u"gui_request_type_multichat_remove_contacts", Target::Container, &XOBRA_IIMContainer::RemoveMultichatContacts,
     0},
    {u"gui_request_type_file_transfer", Target::FileTransfer, nullptr, 0},
    {u"gui_request_type_upload_file", Target::FileTransfer, nullptr, 1},
    {u"gui_request_type_download_file", Target::FileTransfer, nullptr, 2},
    {u"gui_request_type_get_file_info", Target::FileTransfer, nullptr, 3},
};
static_assert(std::size(kRoutes) == 27);

// Ordinal, case-sensitive.
const Route* FindRoute(const platform::String& type) {
  for (const Route& route : kRoutes) {
    if (type == platform::String(route.type)) return &route;
  }
  return nullptr;
}

}  // namespace

std::int32_t CRootDispatcher::OnGuiRequest(const Container& request) {
  try {
    if (!request) return 0;
    const Container data = platform::safe_cast<GUI::CValueContainer>(request->GetValue(u"gui_request_data"));
    platform::Ref<platform::Object> typeValue = request->GetValue(u"gui_request_type");
    const platform::String type = typeValue ? platform::unbox<platform::String>(typeValue) : platform::String();
    const platform::Guid requestId = platform::unbox<platform::Guid>(request->GetValue(u"gui_request_id"));

    const Route* route = FindRoute(type);
    if (route == nullptr) return 0;
    switch (route->target) {
      case Target::Container:
        if (m_imContainer) (m_imContainer.get()->*(route->operation))(requestId, data);
        break;
      case Target::Shutdown:
        Shutdown(requestId);
        break;
      case Target::CallControl:
        if (m_callEngineProxy) m_callEngineProxy->OnGuiRequest(m_imContainer.get(), request);
        break;
      case Target::FileTransfer:
        if (m_fileTransferEngine) m_fileTransferEngine->OnGuiRequest(m_imContainer.get(), requestId, data,
                                                                     route->fileKind);
        break;
    }
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // A request that cannot be read, or whose target failed, is dropped
    // without a reply; the root thread goes on with its next message.
  }
  return 0;
}

void CRootDispatcher::Shutdown(const platform::Guid& requestId) {
  if (m_rootWorker) m_rootWorker->Stop();
  if (m_imContainer) m_imContainer->DisconnectAll();
  auto answer = platform::make<GUI::CValueContainer>();
  answer->SetValue(u"gui_request_id", platform::box(requestId));
  answer->SetValue(u"gui_request_result", platform::box<std::int32_t>(0));
  OnRequestResult(nullptr, answer);
}
