/*
 * Helpers with which request classes fill their outgoing containers, read answers, queue
 * themselves for sending and report failure. WriteRequest nests a data container, which may carry
 * login data from WriteLoginDataOf, in the outer one. A missing account, container or dispatcher
 * leads to no action or an empty result, so callers need no checks of their own.
 */
#include "GUI/app/request_support.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/im_container.h"
#include "platform/core/exception.h"
#include "platform/xaml/popups.h"

namespace GUI::request_support {

using platform::Ref;
using platform::String;

void WriteLoginDataOf(const Ref<CBaseIM>& account, const Ref<CValueContainer>& data) {
  if (!data || !Alive(account)) return;
  account->FillLoginData(data);
}

Ref<CBaseIM> RootAccount() {
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return nullptr;
  auto accounts = dispatcher->GetIMContainer();
  return accounts ? accounts->GetRootIM() : nullptr;
}

void WriteRequest(const Ref<CValueContainer>& container, const platform::Guid& id, const char16_t* kind,
                  const Ref<CValueContainer>& data) {
  if (!container) return;
  container->SetValue(kGuiRequestId, platform::box(id));
  container->SetValue(kGuiRequestType, platform::box(String(kind)));
  // Without data the key is not touched, so a value already in the container would stay.
  if (data) container->SetValue(kGuiRequestData, data);
}

std::optional<String> ReadString(const Ref<CValueContainer>& container, const char16_t* key) {
  if (!container) return std::nullopt;
  return platform::try_unbox<String>(container->GetValue(key));
}

bool HasValue(const Ref<CValueContainer>& container, const char16_t* key) {
  // Only presence counts: a boxed false or 0 is also a value.
  return container && container->GetValue(key) != nullptr;
}

void SendLater(const Ref<CGUIBaseRequest>& request) {
  std::shared_ptr<CGUIDispatcherBase> dispatcher = GetGUIDispatcher();
  if (!dispatcher || !request) return;
  // The lambda owns references to both objects, so they live until the queued call has run even if
  // the caller drops its own.
  dispatcher->Execute([dispatcher, request] { dispatcher->SendRequest(request); });
}

void ShowFailureMessage(const String& content, const Ref<platform::Object>& keep_alive) {
  namespace popups = platform::ui::popups;
  auto dialog = platform::make<popups::MessageDialog>(content);
  // The handler does nothing; it keeps the request until the dialog is gone.
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"CloseErrorMessageButtonText"), [keep_alive](const Ref<popups::IUICommand>&) {}));
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  // Covers only a failure thrown by the ShowAsync call itself; the dialog's later outcome is not
  // observed.
  try {
    static_cast<void>(dialog->ShowAsync());
  } catch (const platform::AccessDeniedException&) {
    // Another dialog is showing: only one can; this message is dropped.
  }
}

}  // namespace GUI::request_support
