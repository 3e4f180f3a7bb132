// Files in the Velkin session: the peer transfers' packets (through
// XOBRA_CVelkinFileTransfer), the reports of the peer and file-service
// sessions of the file-transfer engine, the download offer of a received
// file-sharing message, the web-session cookie for the file service and the
// image fetch for the GUI.
//
// Every path runs on the root thread except the image fetch itself, which
// runs on a pool thread and posts its report back under the session's
// cancellation token.
#include <limits>
#include <new>

#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/dwex/message_packets.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/http_async_file_loader.h"
#include "core/model/messages/im_file_messages.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/velkin/velkin_file_transfer.h"
#include "core/velkin/velkin_ft_message.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"
#include "platform/threading/task.h"

// ---- the part ----

// The file-transfer conversion with the session as its host.
struct CVelkinFilesPart final : IVelkinFileTransferHost {
  explicit CVelkinFilesPart(XOBRA_CVelkinIM& session) : im(session), transfer(*this) {}

  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) override { return im.FindContact(login); }
  void AddOutOfListContact(const XOBRA_CString& login) override { im.AddNotInListContact(login, login); }
  void PostToConnection(const DwexMessagePtr& packet) override { im.PostToConnection(packet); }
  void OnFileTransferEvent(const XOBRA_VelkinFtRecord& record,
                           const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    IIMRootDispatcher* dispatcher = im.GetRootDispatcher();
    if (dispatcher == nullptr) return;
    dispatcher->OnFileTransferEvent(contact, std::make_shared<XOBRA_CFtTransferData>(XOBRA_VelkinFtToTransferData(record)));
  }

  XOBRA_CVelkinIM& im;
  XOBRA_CVelkinFileTransfer transfer;
};

CVelkinFilesPart& XOBRA_CVelkinIM::Files() {
  if (!m_files) m_files = std::make_shared<CVelkinFilesPart>(*this);
  return *m_files;
}

namespace {

// The end of a file operation for the GUI: its result, its history and
// statistics update, then the report.
void ReportFileOperation(XOBRA_CVelkinIM& im, const std::shared_ptr<XOBRA_IFileOperationData>& operation,
                         std::int32_t result) {
  if (!operation) return;
  operation->SetResult(result);
  static_cast<void>(operation->RecordStatistics());
  IIMRootDispatcher* dispatcher = im.GetRootDispatcher();
  if (dispatcher == nullptr) return;
  auto container = platform::make<GUI::CValueContainer>();
  operation->WriteToContainer(container);
  dispatcher->OnRequestResult(&im, container);
}

}  // namespace

// ---- received packets ----

void XOBRA_CVelkinIM::OnFileTransfer(DwexMessageFileTransfer& packet) { Files().transfer.OnFileTransfer(packet); }

void XOBRA_CVelkinIM::OnFileTransferAck(DwexMessageFileTransferAck& packet) {
  Files().transfer.OnFileTransferAck(packet);
}

void XOBRA_CVelkinIM::OnProxy(DwexMessageProxy& packet) { Files().transfer.OnProxy(packet); }

void XOBRA_CVelkinIM::OnProxyAck(DwexMessageProxyAck& packet) { Files().transfer.OnProxyAck(packet); }

// ---- the engine's operations ----

bool XOBRA_CVelkinIM::SendFileTransferRequest(const XOBRA_CFtTransferData& record) {
  // Without a connection nothing reaches the peer: the engine must not
  // take that for a sent packet.
  if (!m_threadReceiver) return false;
  return Files().transfer.SendFileTransferRequest(XOBRA_VelkinFtFromTransferData(record));
}

bool XOBRA_CVelkinIM::SendFileTransferMessage(const XOBRA_CString& login, const platform::Guid& /*sessionId*/,
                                              const ft::TransferEvent& event) {
  switch (event.state) {
    case 2: {
      // An incoming offer to show: a message from the contact, stored and
      // reported by the message delivery.
      std::shared_ptr<XOBRA_CCLContact> contact = FindContact(login);
      if (!contact || !m_rootDispatcher) return false;
      auto message = std::make_shared<XOBRA_IMFtMessage>(event);
      message->SetContactLogin(contact->GetLogin());
      message->SetTime(platform::Clock::NowTicks());
      auto container = platform::make<GUI::CValueContainer>();
      WriteLoginData(container);
      message->SetContainer(container);
      m_rootDispatcher->InvokeCallback(this, message);
      return true;
    }
    case 5: {
      if (!event.operationData) return false;
      ReportFileOperation(*this, event.operationData, XOBRA_VelkinFtOperationResult(event.reason));
      if (event.statistics) {
        if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
          settings->AddAccountStatItem(this, *event.statistics);
        }
      }
      return true;
    }
    default:
      return true;
  }
}

std::int32_t XOBRA_CVelkinIM::OnFileSharingState(const XOBRA_CString& login, const platform::Guid* /*sessionId*/,
                                                 const FsStateRecord& record) {
  // An outgoing file-service transfer is an upload whose link goes to the
  // contact as a message; an incoming one a download or an information
  // request.
  const bool sendsMessage = record.outgoing;
  const std::shared_ptr<XOBRA_IFileOperationData>& operation = record.operationData;
  switch (record.state) {
    case FsReady:
      if (!operation) return 0;
      if (sendsMessage) {
        // The upload is announced in the chat (and its history) before it
        // starts.
        if (operation->GetProtocolCode() != XOBRA_IFileOperationData::kUnknownProtocolCode) {
          if (std::shared_ptr<XOBRA_CBaseIMMessage> message = operation->CreateIMMessage()) SendIMMessage(message);
        }
      } else if (record.reason != 0) {
        ReportFileOperation(*this, operation, XOBRA_VelkinFtOperationResult(record.reason));
      }
      return 1;
    case FsFinished: {
      if (!operation) return 0;
      if (record.reason != ft::FinishReason::kCompleted) {
        ReportFileOperation(*this, operation, -1);
        return 1;
      }
      if (!sendsMessage) {
        ReportFileOperation(*this, operation, 0);
        return 1;
      }
      // The link goes to the contact as a text; the upload's request ends
      // with the server's word on that message.
      auto packet = std::make_shared<DwexMessageMessageRtf>(nullptr, nullptr);
      packet->SetTo(login);
      packet->SetText(record.link);
      AttachStatusAnswer(packet, std::make_shared<DwexMessageMessageStatus>(), [](DwexMessage& answer) {
        auto* status = dynamic_cast<DwexMessageMessageStatus*>(&answer);
        return status != nullptr && status->GetStatus() == 0;
      });
      std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
      auto report = [weak, operation](std::int32_t result) {
        if (std::shared_ptr<XOBRA_CIM> owner = weak.lock()) {
          ReportFileOperation(static_cast<XOBRA_CVelkinIM&>(*owner), operation, result);
        }
      };
      packet->SetSuccessCallback([report] { report(0); });
      packet->SetFailureCallback([report] { report(-1); });
      packet->SetTimeoutCallback([report] { report(-1); });
      SendRequest(packet);
      return 1;
    }
    default:
      return 1;
  }
}

bool XOBRA_CVelkinIM::SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) {
  if (!message) return false;
  std::shared_ptr<XOBRA_CCLContact> contact = FindContact(message->GetContactLogin());
  if (!contact) return false;
  auto record = std::make_shared<XOBRA_CFtTransferData>();
  record->eventCode = 0;
  record->login = message->GetContactLogin();
  platform::Guid operationId;
  message->GetTransferId(operationId);
  record->transferKey = ft::TransferKey(operationId);
  record->link = message->GetLinkText();
  record->fileCode = message->GetFileId();
  record->transferKind = ft::tkFilesVelkin;
  if (m_rootDispatcher) m_rootDispatcher->OnFileTransferEvent(contact, record);
  return true;
}

// ---- the file service's web session ----

platform::task<std::shared_ptr<CCookie>> XOBRA_CVelkinIM::RequestFileServiceCookie(const XOBRA_CString& siteUrl) {
  return GetFenwoCookieAsync(siteUrl, GetCancellationToken());
}

// ---- images for the GUI ----

bool XOBRA_CVelkinIM::GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  if (!request) return false;
  if (!request->LoadStoredImage()) {
    // Stored already, or failed as unusable: the answer is known now.
    ReportRequestResult(request);
    return true;
  }
  const XOBRA_CString url = request->GetFileUrl();
  XOBRA_ProxyInfo proxy;
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) proxy = settings->GetProxySettings();
  const XOBRA_EVENT stop = GetRootStopEvent();
  const XOBRA_CCancellationSource::Token token = GetCancellationToken();
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  XOBRA_CMessageQueue* queue = m_rootQueue;
  platform::create_task([url, proxy, stop, token]() -> std::vector<std::uint8_t> {
    if (token.IsCancelled()) platform::cancel_current_task();
    auto loader = std::make_shared<XOBRA_CHttpAsyncFileLoader>(url, proxy, XOBRA_CHttpDataLoader::kGet, false);
    platform::Ref<FileDownloadResult> result = loader->RunDownloadPiece(stop, platform::cancellation_token::none());
    std::vector<std::uint8_t> bytes;
    if (!result || !result->m_data) return bytes;
    const int count = result->m_data->GetUnreadSize();
    const std::uint8_t* data = count > 0 ? result->m_data->TakeBytes(count) : nullptr;
    if (data) bytes.assign(data, data + count);
    return bytes;
  }).then([request, token, weak, queue](platform::task<std::vector<std::uint8_t>> fetched) {
    if (token.IsCancelled()) platform::cancel_current_task();
    std::int32_t result = -1;
    std::vector<std::uint8_t> bytes;
    try {
      bytes = fetched.get();
      // An answer without a body is no image.
      if (!bytes.empty()) result = 0;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
    }
    // The record is touched on the root thread only: the bytes travel in
    // the posted call.
    token.RunUnlessCancelled([&] {
      if (!queue) return;
      queue->PostFunction([weak, request, result, bytes = std::move(bytes)]() -> std::int32_t {
        std::shared_ptr<XOBRA_CIM> session = weak.lock();
        if (!session) return 0;
        request->SetResult(result);
        if (result == 0) request->SetImageData(bytes);
        session->ReportRequestResult(request);
        return 0;
      });
    });
  }, platform::task_continuation_context::use_arbitrary());
  return true;
}
