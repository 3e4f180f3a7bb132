/*
 * Carries incoming file links and outgoing uploads as chat messages that can be reported to a
 * sink, written to key/value containers and turned into history records. The fields of an incoming
 * message, set by constructor, setters or SetFileInfo, are copied once into a cached history
 * record, and Report builds that record before it fills the container, requests the fetch,
 * notifies the sink and adds the statistics. Fields changed after the record exists therefore no
 * longer reach it. An outgoing message can take its fields from a container and builds a fresh
 * record at each request, while its Report only fills a container and passes it on.
 */
#include "core/model/messages/im_file_messages.h"

#include "core/model/file_sharing_record.h"
#include "core/model/history_settings.h"
#include "core/model/message_sink.h"
#include "core/model/session_calls.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/model_values.h"
#include "core/runtime/crypto/hashes.h"
#include "core/model/messages/im_file_data.h"
#include "platform/clock/clock.h"

namespace {

// The statistics state of a file whose link has been received.
constexpr std::uint32_t kStatStateUrlReceived = 3;

}  // namespace

// --- XOBRA_CIMDownloadFileMessage ---

XOBRA_CIMDownloadFileMessage::XOBRA_CIMDownloadFileMessage(std::int32_t direction) : XOBRA_CIMTextMessage(direction) {}

XOBRA_CIMDownloadFileMessage::XOBRA_CIMDownloadFileMessage(std::int32_t direction, const XOBRA_CString& linkText,
                                                           const XOBRA_CString& fileId,
                                                           const XOBRA_CString& contactLogin)
    : XOBRA_CIMTextMessage(direction), m_linkText(linkText), m_fileId(fileId) {
  // Assigned in the body because the field is inherited, and a base class's member can't stand in
  // this initializer list.
  m_contactLogin = contactLogin;
}

XOBRA_CIMDownloadFileMessage::~XOBRA_CIMDownloadFileMessage() = default;

std::int32_t XOBRA_CIMDownloadFileMessage::ReadFromContainer(const ContainerRef& /*container*/) { return 0; }

// The id of `fileData` is not taken, so m_fileId keeps its earlier value. Call this before
// MakeHistoryRecord or Report, since a record already built is not refreshed.
void XOBRA_CIMDownloadFileMessage::SetFileInfo(const qarotype::IMFileData* fileData) {
  if (fileData == nullptr) return;
  m_size = fileData->size;
  m_linkText = fileData->url;
  m_thumbnailUrl = fileData->thumbUrl;
  m_md5 = fileData->md5;
  m_fileName = fileData->name;
  m_contentType = fileData->mimeType;
  // Find gives an index, so "image/png" matches at 0 and the test must be >= 0. "video/mp4" fails
  // here and matches in the next branch, giving kind 0. A type holding both words counts as an
  // image.
  if (m_contentType.Find(u"image") >= 0) {
    m_fileKind = XOBRA_SharedFileImage;
  } else if (m_contentType.Find(u"video") >= 0) {
    m_fileKind = XOBRA_SharedFileVideo;
  } else {
    m_fileKind = XOBRA_SharedFileOther;
  }
}

// Only looks at the cached record and never builds one, so a caller needing a real id must first
// call MakeHistoryRecord, or something that does.
void XOBRA_CIMDownloadFileMessage::GetTransferId(platform::Guid& transferId) const {
  transferId = m_historyRecord ? m_historyRecord->GetOperationGuid() : platform::Guid();
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMDownloadFileMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  // Report reaches this method twice, directly and through WriteToContainer. Without the cached
  // record the second call would draw new GUIDs, and the container would describe another transfer
  // than GetTransferId does.
  if (m_historyRecord) return m_historyRecord;
  auto record = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeFileDownload, m_sender);
  record->m_operationGuid = platform::Guid::NewGuid();
  record->m_previewId = platform::Guid::NewGuid();
  record->m_fileSize = m_size;
  record->m_uploadType = m_fileKind;
  record->m_messageState = 0;
  record->m_originalUrl = m_linkText;
  record->m_thumbnailUrl = m_thumbnailUrl;
  record->m_fileMd5 = m_md5;
  record->m_downloadFileName = m_fileName;
  record->m_contentType = m_contentType;
  record->m_fileId = m_fileId;
  m_historyRecord = record;
  return record;
}

bool XOBRA_CIMDownloadFileMessage::WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) {
  if (!container) return false;
  auto sharingData = platform::make<GUI::CValueContainer>();
  // Built before the first SetValue, so a failure leaves `container` untouched. On a message
  // without a record this call also creates and caches one.
  const std::shared_ptr<XOBRA_CHistoryMessage> record = MakeHistoryRecord(session);
  if (!record) return false;
  record->WriteToContainer(sharingData);
  container->SetValue(u"contact_login", xobra_model::BoxText(m_contactLogin));
  container->SetValue(u"rtf", xobra_model::BoxText(m_linkText));
  container->SetValue(u"simple_text", xobra_model::BoxText(m_linkText));
  container->SetValue(u"time", platform::box(m_time));
  container->SetValue(u"contact_file_sharing_data", xobra_model::AsValue(sharingData));
  container->SetValue(u"message_from", xobra_model::BoxText(m_sender));
  return true;
}

std::int32_t XOBRA_CIMDownloadFileMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr || session == nullptr) return 0;
  if (!MakeHistoryRecord(session)) return 0;
  const ContainerRef container = EnsureContainer();
  WriteToContainer(container, session);

  XOBRA_IIMSessionCalls* calls = session;
  // A message without a shared owner gets an empty pointer from the lock: the fetch is skipped,
  // but the sink and the statistics below still get their share.
  if (calls != nullptr) {
    // Only a message held by a shared pointer can be handed to the fetch.
    if (auto self = std::static_pointer_cast<XOBRA_CIMDownloadFileMessage>(weak_from_this().lock())) {
      calls->SendFile(self);
    }
  }

  rootDispatcher->OnIncomingFileSharing(container);

  IMStat::FileSharingRecord stat;
  stat.Time = static_cast<std::uint64_t>(platform::Clock::NowTicks());
  stat.Type = static_cast<std::uint32_t>(m_fileKind);
  stat.Direction = 0;
  if (calls != nullptr) stat.From = calls->GetAccountLogin();
  stat.To = m_contactLogin;
  // The statistics get the MD5 hex of the file id instead of the id itself; with an empty id,
  // stat.Id keeps its initial value.
  if (!m_fileId.IsEmpty()) stat.Id = XOBRA_MD5HexOfString(m_fileId);
  stat.State = kStatStateUrlReceived;
  stat.FileSize = static_cast<std::uint64_t>(m_size);
  if (auto settings = XOBRA_GetHistorySettings()) settings->AddFileSharingRecord(session, stat);
  return 1;
}

// --- XOBRA_CIMUploadFileMessage ---

XOBRA_CIMUploadFileMessage::XOBRA_CIMUploadFileMessage(std::int32_t direction) : XOBRA_CIMTextMessage(direction) {}

XOBRA_CIMUploadFileMessage::~XOBRA_CIMUploadFileMessage() = default;

// Writes the contact, text and time only. The file keys that ReadFromContainer looks for are not
// among them, so a container filled here alone can't restore the upload.
bool XOBRA_CIMUploadFileMessage::WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* /*session*/) {
  if (!container) return false;
  container->SetValue(u"operation_contact_target", xobra_model::BoxText(m_contactLogin));
  container->SetValue(u"rtf", xobra_model::BoxText(m_rtf));
  container->SetValue(u"simple_text", xobra_model::BoxText(m_text));
  container->SetValue(u"time", platform::box(m_time));
  return true;
}

// Unlike the download message, this accepts a null session, as it is merely passed to
// WriteToContainer, which ignores it.
std::int32_t XOBRA_CIMUploadFileMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr) return 0;
  const ContainerRef container = EnsureContainer();
  WriteToContainer(container, session);
  rootDispatcher->OnIncomingMessage(container);
  return 1;
}

std::int32_t XOBRA_CIMUploadFileMessage::ReadFromContainer(const ContainerRef& container) {
  ReadTextKeys(container);
  if (!container) return 1;
  // Read into a platform string first because the field has another string type; m_filePath is
  // replaced only when the read succeeds.
  platform::String path;
  if (xobra_model::ReadBoxed(container, u"operation_contact_upload_file_path", path)) {
    m_filePath = XOBRA_CString(path.View());
  }
  if (auto preview = platform::as<platform::storage::IRandomAccessStream>(
          container->GetValue(u"operation_contact_upload_file_preview"))) {
    m_preview = preview;
  }
  xobra_model::ReadBoxed(container, u"operation_contact_upload_file_size", m_size);
  xobra_model::ReadBoxed(container, u"operation_contact_upload_type", m_uploadType);
  if (auto file = platform::as<platform::storage::StorageFile>(container->GetValue(u"operation_contact_upload_file"))) {
    m_file = file;
  }
  xobra_model::ReadBoxed(container, u"operation_contact_upload_file_id", m_fileId);
  xobra_model::ReadBoxed(container, u"operation_contact_upload_file_preview_id", m_previewId);
  return 1;
}

// The GUIDs come from the message rather than being drawn here, so two calls give two separate
// records with the same operation and preview ids.
std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMUploadFileMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  auto record = std::make_shared<XOBRA_CHistoryMessageFileUpload>();
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeFileUpload, m_contactLogin);
  record->m_filePath = m_filePath;
  record->m_operationGuid = m_fileId;
  record->m_previewId = m_previewId;
  record->m_fileSize = m_size;
  record->m_uploadType = m_uploadType;
  record->m_previewStream = m_preview;
  record->m_file = m_file;
  record->m_messageState = 1;
  return record;
}
