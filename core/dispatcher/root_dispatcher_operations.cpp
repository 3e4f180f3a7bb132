// The operations of the two interfaces that CRootDispatcher implements. They
// run on the root thread (the GUI's arrive posted, the sessions call from
// their work there); the pure forwarders to the GUI only queue a bound call.
#include <exception>
#include <new>

#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/model/messages/base_im_message.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace {

// Carries traffic both ways between the GUI and the core's engines. GUI requests become direct
// calls on the IM container, the settings store, the file-transfer engine or the background-task
// manager, and session events either go to an engine or are queued for the GUI through PostToGui.
// An engine that is absent is skipped and the operation still returns 0, so a 0 from here does not
// prove that anything was done. Where an event needs data the sender did not supply, such as the
// login or session list, a fresh container is filled here and queued. The engine pointers are read
// without a lock, which holds as long as callers stay on the root thread.
platform::Ref<GUI::CValueContainer> NewContainer() { return platform::make<GUI::CValueContainer>(); }

}  // namespace

// ---- IGuiRootDispatcher ----

std::int32_t CRootDispatcher::SetRootLogins(const Container& container) {
  try {
    // The list is read into a new object first, so a container that fails to parse leaves the IM
    // container's own login list untouched.
    auto logins = std::make_shared<XOBRA_CIMRootLogins>();
    logins->ReadFromContainer(container);
    // The merge has to come before AddLoginImpl, which creates sessions from the stored logins;
    // the other way round, the sessions would be built from the old list.
    if (m_imContainer) m_imContainer->SetRootLogins(logins);
    AddLoginImpl();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stand before the general
    // one or it would never be reached.
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // What was done before the failure stays done.
  }
  return 0;
}

// The IM container does not exist until the root thread has made it. A request that arrives
// without one is dropped: the caller gets the same 0, and no event tells the GUI.
std::int32_t CRootDispatcher::SendIMMessage(const Container& container) {
  if (m_imContainer) m_imContainer->SendIMMessage(container);
  return 0;
}

std::int32_t CRootDispatcher::AddContact(const Container& container) {
  if (m_imContainer) m_imContainer->AddContact(container);
  return 0;
}

std::int32_t CRootDispatcher::SearchUsers(const Container& container) {
  // SearchUsers exists on the IM container only in the router form, which wants a request id. This
  // direct call has none to give and passes a default-constructed Guid.
  if (m_imContainer) m_imContainer->SearchUsers(platform::Guid(), container);
  return 0;
}

std::int32_t CRootDispatcher::GetHistory(const Container& container) {
  if (m_imContainer) m_imContainer->GetHistory(container);
  return 0;
}

std::int32_t CRootDispatcher::GetRecentCalls(const Container& container) {
  if (m_imContainer) m_imContainer->GetRecentCalls(container);
  return 0;
}

std::int32_t CRootDispatcher::SaveSettings(const Container& container) {
  // The shared_ptr declared in the condition keeps the settings store alive until the call
  // returns, even if the process-wide one is replaced meanwhile.
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->SaveSettings(container);
  return 0;
}

std::int32_t CRootDispatcher::LoadSettings(const Container& container) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->LoadSettings(container);
  // Queued after the store has handled the container, because the GUI receives this same object.
  // Without a store the container goes back as it came, so the GUI still gets its answer.
  PostToGui(&IGuiDispatcher::OnSettingsLoaded, container);
  CheckDailyUpdateTime();
  return 0;
}

std::int32_t CRootDispatcher::RequestAuthorization(const Container& container) {
  if (m_imContainer) m_imContainer->RequestAuthorization(container);
  return 0;
}

std::int32_t CRootDispatcher::ReplyAuthorization(const Container& container) {
  if (m_imContainer) m_imContainer->ReplyAuthorization(container);
  return 0;
}

std::int32_t CRootDispatcher::SetStatus(const Container& container) {
  if (m_imContainer) m_imContainer->SetStatus(container);
  return 0;
}

std::int32_t CRootDispatcher::SetMicroblog(const Container& container) {
  if (m_imContainer) m_imContainer->SetMicroblog(container);
  return 0;
}

// The order matters: sessions go offline, then run their own logout step, then transfers are
// dropped. The login list is written last, so that it shows the state after the logout, and it
// goes into the request's own container, which then travels back to the GUI as the answer.
std::int32_t CRootDispatcher::Logout(const Container& container) {
  if (m_imContainer) {
    m_imContainer->SetAllOffline();
    m_imContainer->LogoutAll();
  }
  if (m_fileTransferEngine) m_fileTransferEngine->Clear();
  if (m_imContainer) m_imContainer->UpdateLogins(container);
  PostToGui(&IGuiDispatcher::OnLogoutComplete, container);
  return 0;
}

std::int32_t CRootDispatcher::SendTyping(const Container& container) {
  if (m_imContainer) m_imContainer->SendTyping(container);
  return 0;
}

std::int32_t CRootDispatcher::SetPushNotificationUrl(const Container& container) {
  if (m_imContainer) m_imContainer->SetPushNotificationUrl(container);
  return 0;
}

std::int32_t CRootDispatcher::OnAppStateChanged(const Container& container) {
  if (m_imContainer) m_imContainer->OnAppStateChanged(container);
  if (m_backgroundTaskManager) m_backgroundTaskManager->OnAppStateChanged(container);
  return 0;
}

std::int32_t CRootDispatcher::OnClViewChange(const Container& container) {
  try {
    if (!container) return 0;
    auto data = platform::safe_cast<GUI::CValueContainer>(container->GetValue(u"cl_view_change_data"));
    platform::Ref<platform::Object> typeValue = container->GetValue(u"cl_view_change_type");
    // A missing type turns into a default string that matches neither name below, so such a
    // request ends without effect, as does one with an unknown type.
    const platform::String type = typeValue ? platform::unbox<platform::String>(typeValue) : platform::String();
    if (!m_imContainer) return 0;
    if (type == platform::String(u"cl_view_change_contact")) {
      m_imContainer->OnClViewContactChange(data);
    } else if (type == platform::String(u"cl_view_change_group")) {
      m_imContainer->OnClViewGroupChange(data);
    }
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // A container that cannot be read ends the operation quietly.
  }
  return 0;
}

std::int32_t CRootDispatcher::ReportHttpError(const Container& container) {
  // The record is filled before the store is looked up; with no store it is simply discarded.
  auto record = std::make_shared<IMStat::QaroError>();
  record->ReadFromContainer(container);
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->AddStatEvent(nullptr, record);
  return 0;
}

std::int32_t CRootDispatcher::RegisterTaskTriggers(const Container&) {
  if (m_backgroundTaskManager) m_backgroundTaskManager->RegisterTaskTriggers();
  return 0;
}

// ---- IIMRootDispatcher ----

std::int32_t CRootDispatcher::Reserved0(XOBRA_CIM*, XOBRA_CONNECTION_STATE) { return 0; }

// Like the other plain forwarders, this drops the session pointer, so whatever the GUI must know
// about the session has to be in the container already. The container is shared with the queued
// call, not copied: a sender that changes it afterwards changes what the GUI reads.
std::int32_t CRootDispatcher::OnContactListReceived(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnContactListReceived, container);
}

std::int32_t CRootDispatcher::OnRequestResult(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnRequestResult, container);
}

std::int32_t CRootDispatcher::OnLoginRequest(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnLoginRequest, container);
}

// The container is ignored: sessions are rebuilt from the logins already stored, with no merge as
// in SetRootLogins.
std::int32_t CRootDispatcher::AddLogin(const Container&) {
  try {
    AddLoginImpl();
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // What was done before the failure stays done.
  }
  return 0;
}

void CRootDispatcher::AddLoginImpl() {
  if (!m_imContainer) return;
  // CreateIMs drops the old sessions before it makes new ones, so on false there may be no session
  // left, and the GUI gets no event about it from here.
  if (!m_imContainer->CreateIMs()) return;
  Container ims = NewContainer();
  m_imContainer->WriteIMs(ims);
  // Queued before the two steps below, so the session list is ahead of any event they raise. An
  // exception in either step does not take it back.
  PostToGui(&IGuiDispatcher::OnIMCreated, ims);
  // Caches and pending operations are loaded before connecting, so that a session has them in
  // place when it starts to go online.
  m_imContainer->LoadCaches();
  m_imContainer->ReconnectAll();
}

std::int32_t CRootDispatcher::UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) {
  if (m_imContainer) m_imContainer->UpdateLoginData(login);
  return 0;
}

std::int32_t CRootDispatcher::OnIncomingMessage(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnIncomingMessage, container);
}

std::int32_t CRootDispatcher::OnIncomingFileSharing(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnIncomingFileSharing, container);
}

std::int32_t CRootDispatcher::OnAuthorizationRequest(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnAuthorizationRequest, container);
}

std::int32_t CRootDispatcher::OnContactUpdate(XOBRA_CIM*, const Container& container) {
  // The GUI operation has a different name here, OnContactUpdateQueued; look for that one when
  // following a contact update.
  return PostToGui(&IGuiDispatcher::OnContactUpdateQueued, container);
}

std::int32_t CRootDispatcher::OnContactsStatuses(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnContactsStatuses, container);
}

std::int32_t CRootDispatcher::OnSelfInfo(XOBRA_CIM*, const Container& container) {
  PostToGui(&IGuiDispatcher::OnSelfInfo, container);
  // The login list needs a container of its own because the one passed in is already queued. It is
  // posted even when there is no IM container to fill it.
  Container logins = NewContainer();
  if (m_imContainer) m_imContainer->UpdateLogins(logins);
  PostToGui(&IGuiDispatcher::OnContainerLogins, logins);
  return 0;
}

std::int32_t CRootDispatcher::OnSelfMicroblog(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnSelfMicroblog, container);
}

std::int32_t CRootDispatcher::OnSelfStatus(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnSelfStatus, container);
}

// Deliver receives this dispatcher and may call back into its other operations before this
// returns, so no caller should be halfway through a change of state. An empty message is ignored.
std::int32_t CRootDispatcher::InvokeCallback(XOBRA_CIM* session, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) {
  // The message is delivered at once, on the calling thread.
  if (message) message->Deliver(this, session);
  return 0;
}

std::int32_t CRootDispatcher::OnLoggedOut(XOBRA_CIM*, const Container& container) {
  // The login list is added to the session's own container before it is queued, so the GUI gets
  // the logout and the new list in one event. An empty container is forwarded without it.
  if (m_imContainer && container) m_imContainer->UpdateLogins(container);
  return PostToGui(&IGuiDispatcher::OnLoggedOut, container);
}

std::int32_t CRootDispatcher::OnContactHistoryLoaded(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnContactHistoryLoaded, container);
}

std::int32_t CRootDispatcher::OnRecentCalls(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnRecentCalls, container);
}

// Both arguments are ignored, and the GUI gets complete lists instead of the one new session. If a
// second session joins "im0", for example, the container sent holds "im0" and "im1". The logins
// are queued before the sessions.
std::int32_t CRootDispatcher::OnIMCreated(XOBRA_CIM*, const Container&) {
  Container logins = NewContainer();
  if (m_imContainer) m_imContainer->UpdateLogins(logins);
  PostToGui(&IGuiDispatcher::OnContainerLogins, logins);
  Container ims = NewContainer();
  if (m_imContainer) m_imContainer->WriteIMs(ims);
  PostToGui(&IGuiDispatcher::OnIMCreated, ims);
  return 0;
}

std::int32_t CRootDispatcher::OnTyping(XOBRA_CIM*, const Container& container) {
  return PostToGui(&IGuiDispatcher::OnTyping, container);
}

std::int32_t CRootDispatcher::OnIncomingCall(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnIncomingCall, container);
}

std::int32_t CRootDispatcher::OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>& message,
                                               const std::shared_ptr<XOBRA_CCLContact>& contact) {
  // This goes to the call engine, not to the GUI. If the message, the contact or the proxy is
  // missing, nothing happens, and the 0 returned does not show it.
  if (message && contact && m_callEngineProxy) m_callEngineProxy->OnSignallingMessage(message, contact);
  return 0;
}

std::int32_t CRootDispatcher::OnCallMessage(const p2p::InviteRecord& invite,
                                            const std::shared_ptr<XOBRA_CCLContact>& contact) {
  if (!m_callEngineProxy) return 0;
  // The engine's answer becomes the result: 1 for true, 0 for false. A missing proxy also gives 0,
  // so the caller cannot tell a refusal from an absent engine.
  return m_callEngineProxy->OnIncomingInvite(contact, invite) ? 1 : 0;
}

std::int32_t CRootDispatcher::OnCallState(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnCallState, container);
}

std::int32_t CRootDispatcher::OnCallAux(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnCallAux, container);
}

std::int32_t CRootDispatcher::OnVideoState(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnVideoState, container);
}

std::int32_t CRootDispatcher::OnCallControl(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnCallControl, container);
}

std::int32_t CRootDispatcher::OnRequestResultEx(XOBRA_CIM* session, const Container& container) {
  // Calls the virtual OnRequestResult instead of posting by itself, so a subclass that overrides
  // that one handles both kinds of result.
  return OnRequestResult(session, container);
}

std::int32_t CRootDispatcher::OnOperation(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnOperation, container);
}

std::int32_t CRootDispatcher::OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                                  const std::shared_ptr<XOBRA_CFtTransferData>& record) {
  // The engine takes the record first and the contact second, the reverse of this signature. Its
  // result is discarded: the -1 for an empty record still comes back to the session as 0.
  if (m_fileTransferEngine) m_fileTransferEngine->OnSessionMessage(record, contact);
  return 0;
}

std::int32_t CRootDispatcher::OnMultichatContacts(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnMultichatContacts, container);
}

std::int32_t CRootDispatcher::OnMultichatSystemMessage(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnMultichatSystemMessage, container);
}

// The outward counterpart of OnFileTransferEvent: that one feeds a session's record into the
// engine, while this one reports to the GUI and does not touch the engine.
std::int32_t CRootDispatcher::OnFileTransfer(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnFileTransfer, container);
}

std::int32_t CRootDispatcher::OnNewMail(const Container& container) {
  return PostToGui(&IGuiDispatcher::OnNewMail, container);
}
