// CGUIDispatcher's account side: the core's login and per-account notices
// routed through the account container, the pending activation, logout,
// shutdown and the routing of a launch to a contact.
#include <exception>
#include <utility>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call_manager.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr char16_t kLoginPage[] = u"GUI.LoginPage";
constexpr char16_t kMainPage[] = u"GUI.MainPage";

// Activation reasons of a launch (what the chat is opened for).
constexpr std::int32_t kReasonMessage = 6;
constexpr std::int32_t kReasonCall = 9;
constexpr std::int32_t kReasonMail = 13;

}  // namespace

// ---- logins and accounts ----

std::int32_t CGUIDispatcher::OnLoginRequest(const Container& container) {
  OperationScope scope("OnLoginRequest");
  try {
    Ref<CRootLogins> logins = ims_->RootLogins();
    if (!logins) return 0;
    logins->Update(container);
    if (logins->HasAutoLogin()) {
      SendLogins(logins);
    } else {
      static_cast<void>(NavigateRoot(kLoginPage));
    }
  } catch (const std::exception& e) {
    ReportFailure("OnLoginRequest", e.what());
  } catch (...) {
    ReportFailure("OnLoginRequest", "unknown exception");
  }
  return 0;
}

std::int32_t CGUIDispatcher::OnContainerLogins(const Container& container) {
  OperationScope scope("OnContainerLogins");
  try {
    auto logins = container ? platform::as<CValueContainer>(container->GetValue(u"im_container_logins")) : nullptr;
    if (logins && ims_->RootLogins()) ims_->RootLogins()->Update(logins);
  } catch (const std::exception& e) {
    ReportFailure("OnContainerLogins", e.what());
  } catch (...) {
    ReportFailure("OnContainerLogins", "unknown exception");
  }
  return 0;
}

std::int32_t CGUIDispatcher::OnIMCreated(const Container& container) {
  OperationScope scope("OnIMCreated");
  ims_->AddIM(container);
  static_cast<void>(NavigateRoot(kMainPage));
  return 0;
}

std::int32_t CGUIDispatcher::OnContactListReceived(const Container& container) {
  OperationScope scope("OnContactListReceived");
  ims_->SetContactList(container);
  hub_->Raise(hub_->ContactListLoaded, Ref<CContactListUpdateArgs>());
  DeliverPendingActivation();
  return 0;
}

std::int32_t CGUIDispatcher::OnSelfMicroblog(const Container& container) {
  OperationScope scope("OnSelfMicroblog");
  if (Ref<CBaseIM> account = ims_->FindIM(container)) account->OnSelfMicroblog(container);
  return 0;
}

std::int32_t CGUIDispatcher::OnLoggedOut(const Container& container) {
  OperationScope scope("OnLoggedOut");
  if (!NavigateRoot(kLoginPage)) return 0;
  ims_->OnLoggedOut(container);
  ReleaseMainControl();
  ims_->Clear();
  return 0;
}

std::int32_t CGUIDispatcher::OnOperation(const Container& container) {
  OperationScope scope("OnOperation");
  ims_->OnOperation(container);
  DeliverPendingActivation();
  return 0;
}

std::int32_t CGUIDispatcher::OnOperationSilent(const Container& container) {
  OperationScope scope("OnOperationSilent");
  ims_->OnOperation(container);
  return 0;
}

// The per-account notices: the container finds the account by the
// notice's "im_login_data" and hands it the notice (none: dropped).
#define VELKIN_ROUTE_TO_ACCOUNT(Name)                                 \
  std::int32_t CGUIDispatcher::Name(const Container& container) { \
    OperationScope scope(#Name);                                      \
    ims_->Name(container);                                            \
    return 0;                                                         \
  }

VELKIN_ROUTE_TO_ACCOUNT(OnContactUpdateQueued)
VELKIN_ROUTE_TO_ACCOUNT(OnContactsStatuses)
VELKIN_ROUTE_TO_ACCOUNT(OnSelfInfo)
VELKIN_ROUTE_TO_ACCOUNT(OnSelfStatus)
VELKIN_ROUTE_TO_ACCOUNT(OnIncomingMessage)
VELKIN_ROUTE_TO_ACCOUNT(OnIncomingFileSharing)
VELKIN_ROUTE_TO_ACCOUNT(OnFileTransfer)
VELKIN_ROUTE_TO_ACCOUNT(OnAuthorizationRequest)
VELKIN_ROUTE_TO_ACCOUNT(OnNewMail)
VELKIN_ROUTE_TO_ACCOUNT(OnTyping)
VELKIN_ROUTE_TO_ACCOUNT(OnContactHistoryLoaded)
VELKIN_ROUTE_TO_ACCOUNT(OnRecentCalls)
VELKIN_ROUTE_TO_ACCOUNT(OnMultichatContacts)
VELKIN_ROUTE_TO_ACCOUNT(OnMultichatSystemMessage)

#undef VELKIN_ROUTE_TO_ACCOUNT

// ---- the pending activation ----

void CGUIDispatcher::DeliverPendingActivation() {
  if (!pending_activation_) return;
  Ref<CContactChatActivationArgs> args = RouteActivation(pending_activation_);
  if (!args) return;  // not resolvable yet: the next list or operation tries again
  pending_activation_ = nullptr;
  hub_->Raise(hub_->ContactChatActivation, args);
}

Ref<CContactChatActivationArgs> CGUIDispatcher::RouteActivation(const Ref<CActivationInfo>& info) {
  if (!info) return nullptr;
  Ref<CBaseIM> account = ims_->FindIMByLogin(info->imLogin, info->imProtocol);
  if (!account) return nullptr;
  // Only a tree the account already has: asking GetContacts would make one.
  Ref<CContact> contact;
  if (account->HasContactsTree()) {
    if (auto tree = account->GetContacts()) contact = tree->FindContact(info->aimId);
  }
  auto args = platform::make<CContactChatActivationArgs>();
  args->Contact(contact);
  if (info->type == u"message") {
    if (!contact) return nullptr;
    args->Reason = kReasonMessage;
    return args;
  }
  if (info->type == u"calls") {
    if (!contact) return nullptr;
    args->Reason = kReasonCall;
    return args;
  }
  if (info->type == u"email" && !info->mailid.IsEmpty()) {
    if (!contact) {
      // The sender is no contact of the account: a contact of the account's
      // network that stands for it, in no list.
      contact = account->CreateContact();
      if (!contact) return nullptr;
      contact->Login(info->aimId);
      contact->Nick(info->aimId);
      args->Contact(contact);
    }
    args->Text(info->mailid);
    args->Reason = kReasonMail;
    return args;
  }
  return nullptr;
}

// ---- logout and shutdown ----

void CGUIDispatcher::Logout(const Container& container) {
  ClearTiles();
  if (!NavigateRoot(kLoginPage)) return;  // the core keeps its sessions
  ReleaseMainControl();
  ClearTiles();
  ims_->OnLogout();  // every account closes its push channel
  ims_->Clear();
  Post(&IGuiRootDispatcher::Logout, container);
}

void CGUIDispatcher::Shutdown() {
  call_manager_->HangupAll();
  ReleaseMainControl();
  ClearTiles();
  ims_->Clear();
  Ref<CGUIBaseRequest> request = platform::make<ShutdownRequest>();
  // The request is sent from the UI queue, after the work already queued;
  // the queued call keeps the dispatcher alive until it has run.
  std::shared_ptr<CGUIDispatcher> self = weak_from_this().lock();
  if (self) {
    Execute([self, request] { self->SendRequest(request); });
  } else {
    Execute([this, request] { SendRequest(request); });
  }
}

}  // namespace GUI
