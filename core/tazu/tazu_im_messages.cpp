// The outgoing side of the Tazu session's conversations: messages and SMS,
// typing notices, files offered by contacts (handed to the file-transfer
// engine) and the file-service reports of the user's uploads, which end in
// an announcement of the file to the contact. All run on the root thread;
// the requests run on the connection thread.
#include <utility>

#include "core/dispatcher/requests/text_message_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/ft/transfer_records.h"
#include "core/model/messages/base_im_message.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/operation/base_operation_data.h"
#include "core/tazu/tazu_im.h"

namespace {

// The file service's reason code of a transfer that succeeded.
constexpr std::int32_t kServiceSuccess = ft::FinishReason::kCompleted;

}  // namespace

bool XOBRA_CTazuIM::SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) {
  if (!message) return false;
  return message->Send(this) != 0;
}

bool XOBRA_CTazuIM::SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& message) {
  if (!message) return false;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    settings->IncrementStatCounter(this, XOBRA_CString(kCounterMessageSent));
  }
  return PostToThread([message](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSendIM(message); });
}

bool XOBRA_CTazuIM::SendTyping(const XOBRA_CString& login, std::int32_t state) {
  if (!IsConnected()) return false;
  const char16_t* word = state == 0 ? kTypingStarted : state == 1 ? kTypingStopped : nullptr;
  if (word == nullptr) return true;
  const XOBRA_CString target = login;
  const XOBRA_CString status(word);
  PostToThread([target, status](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSetTyping(target, status); });
  return true;
}

bool XOBRA_CTazuIM::SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) {
  if (!message) return false;
  const std::shared_ptr<XOBRA_CCLContact> contact = FindContact(message->GetContactLogin());
  if (!contact) return false;
  platform::Guid transferId;
  message->GetTransferId(transferId);
  auto record = std::make_shared<XOBRA_CFtTransferData>();
  record->eventCode = 0;  // a new transfer offered by the network
  record->login = contact->GetLogin();
  record->transferKey = ft::TransferKey(transferId);
  record->transferKind = ft::tkFilesTazu;
  record->link = message->GetLinkText();
  record->fileCode = message->GetFileId();
  if (m_rootDispatcher) m_rootDispatcher->OnFileTransferEvent(contact, record);
  return true;
}

namespace {

// Ends a file operation: result, completion, report.
void Finish(XOBRA_CTazuIM& session, const std::shared_ptr<XOBRA_IFileOperationData>& operation, std::int32_t result) {
  operation->SetResult(result);
  (void)operation->RecordStatistics();
  session.ReportRequestResult(operation);
}

}  // namespace

std::int32_t XOBRA_CTazuIM::OnFileSharingState(const XOBRA_CString& login, const platform::Guid* /*sessionId*/,
                                               const FsStateRecord& record) {
  const std::shared_ptr<XOBRA_IFileOperationData>& operation = record.operationData;
  if (!operation) return 0;
  switch (record.state) {
    case FsReady:
      if (record.outgoing) {
        // The upload is ready: the chat shows the outgoing file (not again
        // for a retry of a failed one).
        if (operation->GetState() != XOBRA_OperationRetryRequested) {
          if (std::shared_ptr<XOBRA_CBaseIMMessage> message = operation->CreateIMMessage()) SendIMMessage(message);
        }
      } else if (record.reason != ft::FinishReason::kNone) {
        Finish(*this, operation, record.reason == kServiceSuccess ? 0 : -1);
      }
      return 1;
    case FsFinished:
      if (record.reason == kServiceSuccess && record.outgoing) {
        // Uploaded: the contact is told where the file is.
        const XOBRA_CString fileText = record.fileCode;
        const XOBRA_CString storageText = record.serviceAddress;
        std::shared_ptr<XOBRA_CBaseOperationData> base = operation;
        if (operation->GetLogin().IsEmpty()) operation->SetLogin(login);
        const bool posted = PostToThread([base, fileText, storageText](XOBRA_CTazuIMConnectionThread& thread) {
          thread.DoSendFile(base, fileText, storageText);
        });
        if (!posted) {
          operation->SetResult(-1);
          OnFileSent(base);
        }
      } else {
        Finish(*this, operation, record.reason == kServiceSuccess ? 0 : -1);
      }
      return 1;
    default:
      return 1;
  }
}

void XOBRA_CTazuIM::OnFileSent(std::shared_ptr<XOBRA_CBaseOperationData> operation) {
  if (!operation) return;
  (void)operation->RecordStatistics();
  ReportRequestResult(operation);
}
