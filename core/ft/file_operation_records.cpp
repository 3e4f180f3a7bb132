/*
 * Carries file downloads, peer transfers, uploads and file information lookups between value
 * containers, the message history and the file statistics. ReadControl fills a record from a
 * container and, except for uploads, finds its history message; RecordStatistics then acts on
 * m_state, storing the new history state and, for operations that are counted, a file sharing
 * record. ReadControl has to run first, because the contact and history it reads are what
 * RecordStatistics works on. The settings store is fetched anew at each use and may be absent, in
 * which case nothing is stored.
 */
#include "core/ft/file_operation_records.h"

#include "core/dispatcher/im/im_container.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/requests/request_values.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/history/history_file_messages.h"
#include "core/runtime/crypto/hashes.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/storage/random_access_stream.h"

namespace {

using ContainerRef = platform::Ref<GUI::CValueContainer>;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;

// Statistics result codes by record kind and state.
constexpr std::uint32_t kUploadNew = 0, kUploadDone = 2, kUploadFailedResult = 8, kUploadCancelled = 7,
                        kUploadRetry = 5;
// The failed-result codes belong to an operation that is done but carries an error code; the
// failed state reports the cancelled codes instead.
constexpr std::uint32_t kDownloadNew = 4, kDownloadDone = 6, kDownloadFailedResult = 8, kDownloadCancelled = 7;
constexpr std::uint32_t kInfoNew = 10, kInfoCancelled = 9;

// Error counts 0 to 4 still get a retry delay, so GetRetryDelay grants at most five different
// waits.
constexpr std::int32_t kMaxImageErrors = 4;

XOBRA_CString AccountOf(const std::shared_ptr<XOBRA_CIM>& session) {
  return session ? session->GetStorageKey() : XOBRA_CString();
}

XOBRA_CString PreviewName(const platform::Guid& id) { return XOBRA_CString(id.ToString().View()); }

// Null both for a null record and for a history message of another kind, so callers need one test
// for the two cases.
std::shared_ptr<XOBRA_CHistoryMessageFileDownload> AsDownload(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  return std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(record);
}

// The callers here that keep the result assign it after a null test, so a field holds its earlier
// value when the container has no object for it.
template <class T>
platform::Ref<T> ReadObject(const ContainerRef& container, const char16_t* key) {
  return container ? platform::as<T>(container->GetValue(key)) : nullptr;
}

// A message is found by id together with account and contact, so the contact must be known before
// this is called.
std::shared_ptr<XOBRA_CHistoryMessage> LookUpHistory(const std::shared_ptr<XOBRA_CIM>& session,
                                                     const XOBRA_CString& contact, std::int64_t id) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !session) return nullptr;
  return settings->GetHistoryMessage(id, AccountOf(session), contact);
}

// Reads "operation_image_history_id" and finds its record; `record` keeps
// its value when the key is absent.
void ReadHistory(const ContainerRef& container, const std::shared_ptr<XOBRA_CIM>& session,
                 const XOBRA_CString& contact, std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  std::int64_t id = 0;
  if (!xobra_requests::ReadValue(container, u"operation_image_history_id", id)) return;
  // Once the key is present the old record is replaced, even by null when the lookup has no
  // settings or session to work with.
  record = LookUpHistory(session, contact, id);
}

// A negative size counts as 0; a plain cast would turn -1 into 18446744073709551615.
std::uint64_t SizeOf(std::int64_t size) { return size < 0 ? 0 : static_cast<std::uint64_t>(size); }

void AddFileSharing(const std::shared_ptr<XOBRA_CIM>& session, std::uint32_t type, std::uint32_t direction,
                    const XOBRA_CString& contact, const XOBRA_CString& checksumText, std::uint64_t size,
                    std::uint32_t result) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !session) return;
  IMStat::FileSharingRecord record;
  record.Time = static_cast<std::uint64_t>(platform::Clock::NowTicks());
  record.Type = type;
  record.Direction = direction;
  record.From = session->GetAccountLogin();
  record.To = contact;
  // The id is a hash of the text the caller passes: downloads and information lookups pass the
  // file id, uploads pass m_checksumText.
  record.Id = XOBRA_MD5HexOfString(checksumText);
  record.FileSize = size;
  record.State = result;
  settings->AddFileSharingRecord(session.get(), record);
}

// Changes the record in memory first and then the stored copy, found by its message id. The result
// tells about the stored copy, so after a false from the store the record already has the new
// state.
bool SetStoredState(const std::shared_ptr<XOBRA_CIM>& session, const XOBRA_CString& contact,
                    const std::shared_ptr<XOBRA_CHistoryMessage>& record, std::int32_t state) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !record) return false;
  record->SetState(state);
  return settings->SetHistoryMessageState(AccountOf(session), contact, state, record->m_header.m_messageId);
}

}  // namespace

// ---- download ----

XOBRA_CGetFileOperationData::XOBRA_CGetFileOperationData(const platform::Guid& requestId,
                                                         std::shared_ptr<XOBRA_CIM> session)
    : XOBRA_IFileOperationData(requestId), m_session(std::move(session)) {}

XOBRA_CGetFileOperationData::~XOBRA_CGetFileOperationData() = default;

void XOBRA_CGetFileOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  XOBRA_CBaseOperationData::WriteToContainer(container);
  // m_fileData is what SetImageData or LoadStoredImage left there; it is written without a test,
  // so the key is set even before there is an image.
  container->SetValue(u"operation_image_file_data", m_fileData);
}

void XOBRA_CGetFileOperationData::ReadControl(const ContainerRef& container) {
  XOBRA_CBaseOperationData::ReadControl(container);
  if (!container) return;
  // A failed update reads the contact and nothing else. File id, targets and history record stay
  // from an earlier read, and RecordStatistics uses that record to mark the message failed.
  if (m_state == XOBRA_OperationFailed) {
    xobra_requests::ReadText(container, u"contact_login", m_login);
    return;
  }
  xobra_requests::ReadValue(container, u"operation_image_file_id", m_fileId);
  xobra_requests::ReadValue(container, u"operation_image_file_preview", m_preview);
  if (auto file = ReadObject<StorageFile>(container, u"operation_image_file_storage_data")) m_targetFile = file;
  if (auto folder = ReadObject<StorageFolder>(container, u"operation_image_folder_storage_data")) {
    m_targetFolder = folder;
  }
  xobra_requests::ReadText(container, u"contact_login", m_login);
  // Comes after contact_login, because the lookup uses m_login.
  ReadHistory(container, m_session, m_login, m_history);
}

std::int32_t XOBRA_CGetFileOperationData::GetProtocolCode() const {
  return ProtocolCode(m_session.get(), ft::tkFilesVelkin, ft::tkFilesTazu);
}

std::shared_ptr<XOBRA_CHistoryMessageFileDownload> XOBRA_CGetFileOperationData::GetDownloadHistory() const {
  return AsDownload(m_history);
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CGetFileOperationData::FindHistory(std::int64_t id) const {
  return LookUpHistory(m_session, m_login, id);
}

// Type, file id and size are taken from the history record, so they must be filled in before the
// call. Nothing is added when the message is not a download record.
void XOBRA_CGetFileOperationData::AddStatistics(std::uint32_t result) const {
  auto download = GetDownloadHistory();
  if (!download) return;
  AddFileSharing(m_session, static_cast<std::uint32_t>(download->m_uploadType), IMStat::FileSharingRecord::kIncoming,
                 m_login, download->m_fileId, SizeOf(download->m_fileSize), result);
}

bool XOBRA_CGetFileOperationData::RecordStatistics() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !m_session) return false;
  // A preview has no history state or statistics of its own: when done, its image is saved under
  // the file id, and in other states nothing happens.
  if (m_preview) {
    if (m_state != XOBRA_OperationDone) return false;
    auto stream = platform::as<platform::storage::IRandomAccessStream>(m_fileData);
    if (!stream) return false;
    return settings->SaveHistoryFile(AccountOf(m_session), m_login, PreviewName(m_fileId), stream);
  }
  auto download = GetDownloadHistory();
  if (!download) return false;
  switch (m_state) {
    case XOBRA_OperationNew: {
      // The record names the file itself; the folder only when no file was
      // chosen.
      XOBRA_CString path;
      if (m_targetFile) {
        path = XOBRA_CString(m_targetFile->Path().View());
      } else if (m_targetFolder) {
        path = XOBRA_CString(m_targetFolder->Path().View());
      }
      // The record in memory and the stored message are updated side by side: the fields here, and
      // the same path and targets through `values` below. A null target is left out of `values`.
      download->m_file = m_targetFile;
      download->m_folder = m_targetFolder;
      download->m_filePath = path;
      auto values = platform::make<GUI::CValueContainer>();
      xobra_requests::WriteText(values, u"operation_contact_upload_file_path", path);
      if (m_targetFile) values->SetValue(u"operation_contact_upload_file", m_targetFile);
      if (m_targetFolder) values->SetValue(u"operation_contact_upload_folder", m_targetFolder);
      settings->UpdateHistoryMessage(AccountOf(m_session), m_login, values, download->m_header.m_messageId);
      AddStatistics(kDownloadNew);
      return true;
    }
    case XOBRA_OperationDone:
      SetStoredState(m_session, m_login, m_history, XOBRA_FtHistoryState::kDone);
      // A done download with an error code is counted with result 8 instead of 6; the stored
      // history state is kDone either way.
      AddStatistics(m_errorCode != 0 ? kDownloadFailedResult : kDownloadDone);
      return true;
    case XOBRA_OperationFailed:
      SetStoredState(m_session, m_login, m_history, XOBRA_FtHistoryState::kFailed);
      AddStatistics(kDownloadCancelled);
      return true;
    default:
      return false;
  }
}

// A preview is fetched from the thumbnail address, the file itself from the original one. Empty
// when the history message is not a download record.
XOBRA_CString XOBRA_CGetFileOperationData::GetFileUrl() const {
  auto download = GetDownloadHistory();
  if (!download) return XOBRA_CString();
  return m_preview ? download->m_thumbnailUrl : download->m_originalUrl;
}

XOBRA_CString XOBRA_CGetFileOperationData::GetFileCode() const {
  auto download = GetDownloadHistory();
  return download ? download->m_fileId : XOBRA_CString();
}

void XOBRA_CGetFileOperationData::SetImageData(const std::vector<std::uint8_t>& bytes) {
  // Without a session or bytes, an image set earlier stays in m_fileData.
  if (!m_session || bytes.empty()) return;
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>(bytes);
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // The store gets a clone, so it does not work on the stream object kept in m_fileData. The
    // result is dropped on purpose: the image is still handed on when it could not be saved.
    static_cast<void>(settings->SaveHistoryFile(AccountOf(m_session), m_login, PreviewName(m_fileId),
                                                stream->CloneStream()));
  }
  m_fileData = stream;
}

bool XOBRA_CGetFileOperationData::GetRetryDelay(std::uint32_t& delayMs) const {
  // Full files get no retry delay, and neither do counts outside 0 to 4; `delayMs` is then left
  // untouched.
  if (!m_preview || m_errorCount > kMaxImageErrors || m_errorCount < 0) return false;
  std::uint32_t delay = 1000;
  // Runs m_errorCount + 1 times, so the wait is 1000 * 4^(count + 1) ms: 4000 for count 0, 16000
  // for count 1 and 1024000 for count 4. With the limit above, the product stays far inside 32
  // bits.
  for (std::int32_t i = 0; i <= m_errorCount; ++i) delay *= 4;
  delayMs = delay;
  return true;
}

// True means the caller still has to fetch the image. False covers several outcomes: the stored
// image was found and put in m_fileData, there is no session or history, the message is not an
// upload record, or there is no address and the result was set to -1.
bool XOBRA_CGetFileOperationData::LoadStoredImage() {
  if (!m_session || !m_history) return false;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    if (auto stored = settings->OpenHistoryFile(AccountOf(m_session), m_login, PreviewName(m_fileId))) {
      m_fileData = stored;
      return false;
    }
  }
  // A message that is not an upload record ends here without a result being set; the -1 below is
  // kept for upload records with no address to fetch from.
  auto upload = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(m_history);
  if (!upload) return false;
  // The record can be fetched when it names an address to fetch from.
  auto download = AsDownload(m_history);
  // The address tested is the one GetFileUrl would return, so true is given just when that address
  // is not empty.
  const bool fetchable = download && !(m_preview ? download->m_thumbnailUrl : download->m_originalUrl).IsEmpty();
  if (fetchable) return true;
  SetResult(-1);
  return false;
}

// ---- peer transfer ----

void XOBRA_CFtOperationData::ReadControl(const ContainerRef& container) {
  // The download fields are read first. m_initialWait is set below but not cleared when the key is
  // absent, so it holds through later reads.
  XOBRA_CGetFileOperationData::ReadControl(container);
  // A present key counts whatever its value, a boxed false included.
  if (container && container->GetValue(u"operation_file_transfer_initial_wait") != nullptr) m_initialWait = true;
}

// Differs from the base class in the pair of constants passed, so peer transfers get their own
// protocol codes.
std::int32_t XOBRA_CFtOperationData::GetProtocolCode() const {
  return ProtocolCode(m_session.get(), ft::tkPeerVelkin, ft::tkPeerTazu);
}

bool XOBRA_CFtOperationData::RecordStatistics() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  // Needs a history message of whatever kind, not a download record as the base class does. Peer
  // transfers change the history but add no file sharing record, and previews are refused in every
  // state.
  if (!settings || !m_session || !m_history || m_preview) return false;
  switch (m_state) {
    case XOBRA_OperationDone:
      SetStoredState(m_session, m_login, m_history, XOBRA_FtHistoryState::kDone);
      return true;
    case XOBRA_OperationFailed:
      SetStoredState(m_session, m_login, m_history, XOBRA_FtHistoryState::kFailed);
      return true;
    case XOBRA_OperationNew: {
      XOBRA_CString path;
      if (m_targetFile) {
        path = XOBRA_CString(m_targetFile->Path().View());
      } else if (m_targetFolder) {
        path = XOBRA_CString(m_targetFolder->Path().View());
        // A folder may have no path; its name is then stored so that the message still shows a
        // target.
        if (path.IsEmpty()) path = XOBRA_CString(m_targetFolder->Name().View());
      } else if (!m_initialWait) {
        // With no file and no folder there is nothing to store, unless the initial wait is set:
        // then the message is moved to kSetUp with an empty path.
        return false;
      }
      auto values = platform::make<GUI::CValueContainer>();
      // The state travels in the same update as the path and targets, so SetStoredState is not
      // called and the record in memory keeps its old state.
      values->SetValue(u"message_state", platform::box(std::int32_t{XOBRA_FtHistoryState::kSetUp}));
      xobra_requests::WriteText(values, u"operation_contact_upload_file_path", path);
      values->SetValue(u"operation_contact_upload_file", m_targetFile);
      values->SetValue(u"operation_contact_upload_folder", m_targetFolder);
      settings->UpdateHistoryMessage(AccountOf(m_session), m_login, values, m_history->m_header.m_messageId);
      return true;
    }
    default:
      return false;
  }
}

// ---- upload ----

XOBRA_CUploadFileOperation::XOBRA_CUploadFileOperation(const platform::Guid& requestId,
                                                       std::shared_ptr<XOBRA_CIM> session)
    : XOBRA_IFileOperationData(requestId), m_session(std::move(session)) {}

XOBRA_CUploadFileOperation::~XOBRA_CUploadFileOperation() = default;

void XOBRA_CUploadFileOperation::ReadControl(const ContainerRef& container) {
  XOBRA_CBaseOperationData::ReadControl(container);
  if (!container) return;
  // Read before the failed state returns, since RecordStatistics needs the contact to mark the
  // message failed.
  xobra_requests::ReadText(container, u"contact_login", m_login);
  if (m_state == XOBRA_OperationFailed) return;
  xobra_requests::ReadText(container, u"operation_contact_upload_file_path", m_filePath);
  if (auto file = ReadObject<StorageFile>(container, u"operation_contact_upload_file")) m_file = file;
  xobra_requests::ReadValue(container, u"operation_contact_upload_file_id", m_fileId);
  xobra_requests::ReadValue(container, u"operation_contact_upload_type", m_uploadType);
  std::int64_t size = 0;
  // The size arrives signed; a missing or negative value leaves m_fileSize as it was, so the cast
  // cannot produce a huge size.
  if (xobra_requests::ReadValue(container, u"operation_contact_upload_file_size", size) && size >= 0) {
    m_fileSize = static_cast<std::uint64_t>(size);
  }
}

std::int32_t XOBRA_CUploadFileOperation::GetProtocolCode() const {
  return ProtocolCode(m_session.get(), ft::tkFilesVelkin, ft::tkFilesTazu);
}

bool XOBRA_CUploadFileOperation::RecordStatistics() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !m_session) return false;
  std::int32_t historyState = 0;
  std::uint32_t result = 0;
  // Each handled state picks a history state and a result code, and the two calls after the switch
  // apply them. A new upload and a retry share kSetUp and differ in the code, 0 against 5; other
  // states return before anything is stored.
  switch (m_state) {
    case XOBRA_OperationNew:
      historyState = XOBRA_FtHistoryState::kSetUp;
      result = kUploadNew;
      break;
    case XOBRA_OperationRetryRequested:
      historyState = XOBRA_FtHistoryState::kSetUp;
      result = kUploadRetry;
      break;
    case XOBRA_OperationDone:
      historyState = XOBRA_FtHistoryState::kDone;
      result = m_errorCode != 0 ? kUploadFailedResult : kUploadDone;
      break;
    case XOBRA_OperationFailed:
      historyState = XOBRA_FtHistoryState::kFailed;
      result = kUploadCancelled;
      break;
    default:
      return false;
  }
  // An upload holds no history record, so the message is found by the file id and not by a message
  // id as in SetStoredState.
  settings->SetHistoryMessageStateById(AccountOf(m_session), m_login, historyState, m_fileId);
  // ReadControl does not fill m_checksumText; the id in the statistics is the hash of whatever it
  // holds at this point.
  AddFileSharing(m_session, static_cast<std::uint32_t>(m_uploadType), 1, m_login, m_checksumText, m_fileSize, result);
  return true;
}

// ---- file information ----

XOBRA_CGetFileInfoData::XOBRA_CGetFileInfoData(const platform::Guid& requestId, std::shared_ptr<XOBRA_CIM> session)
    : XOBRA_IFileOperationData(requestId), m_session(std::move(session)) {}

XOBRA_CGetFileInfoData::~XOBRA_CGetFileInfoData() = default;

void XOBRA_CGetFileInfoData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  XOBRA_CBaseOperationData::WriteToContainer(container);
  // Without a history record the info key is left out, so a reader can tell a lookup with no
  // message from one with data.
  if (!m_history) return;
  auto info = platform::make<GUI::CValueContainer>();
  m_history->WriteToContainer(info);
  container->SetValue(u"operation_image_file_info", info);
}

void XOBRA_CGetFileInfoData::ReadControl(const ContainerRef& container) {
  XOBRA_CBaseOperationData::ReadControl(container);
  if (!container) return;
  // Unlike the download and upload records, this one reads the same keys in every state, so a
  // failed update that names a history id looks the message up again.
  xobra_requests::ReadValue(container, u"operation_image_file_id", m_fileId);
  xobra_requests::ReadText(container, u"contact_login", m_login);
  ReadHistory(container, m_session, m_login, m_history);
}

std::int32_t XOBRA_CGetFileInfoData::GetProtocolCode() const {
  return ProtocolCode(m_session.get(), ft::tkFilesVelkin, ft::tkFilesTazu);
}

std::shared_ptr<XOBRA_CHistoryMessageFileDownload> XOBRA_CGetFileInfoData::GetDownloadHistory() const {
  return AsDownload(m_history);
}

void XOBRA_CGetFileInfoData::AddStatistics(std::uint32_t result) const {
  auto download = GetDownloadHistory();
  if (!download) return;
  AddFileSharing(m_session, static_cast<std::uint32_t>(download->m_uploadType), IMStat::FileSharingRecord::kIncoming,
                 m_login, download->m_fileId, SizeOf(download->m_fileSize), result);
}

bool XOBRA_CGetFileInfoData::RecordStatistics() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings || !m_session || !m_history) return false;
  switch (m_state) {
    case XOBRA_OperationNew:
      AddStatistics(kInfoNew);
      return true;
    case XOBRA_OperationDone:
      // A finished lookup puts the message in kSetUp, not kDone, and adds no statistics. The whole
      // record is handed over for rewriting, so SetFileInfo has to run before this for the new
      // addresses, name and size to be stored.
      m_history->SetState(XOBRA_FtHistoryState::kSetUp);
      return settings->RewriteHistoryMessage(m_history);
    case XOBRA_OperationFailed:
      SetStoredState(m_session, m_login, m_history, XOBRA_FtHistoryState::kFailed);
      AddStatistics(kInfoCancelled);
      return true;
    default:
      return false;
  }
}

void XOBRA_CGetFileInfoData::SetFileInfo(const platform::Ref<ft::FileInfoRequestResult>& result) {
  // The request is for one file, so an empty list or one with several files is ignored and the
  // record stays unchanged.
  if (!result || !result->m_list || result->m_list->files.size() != 1) return;
  auto download = GetDownloadHistory();
  const std::shared_ptr<ft::FsFileInfo>& file = result->m_list->files.front();
  if (!download || !file) return;
  download->m_originalUrl = file->downloadLink;
  download->m_thumbnailUrl = file->previewUrl;
  download->m_downloadFileName = file->fileName;
  download->m_contentType = file->mimeType;
  download->m_fileSize = file->fileSize;
  download->m_fileMd5 = file->checksum;
  // The view points into the string owned by `file`, which `result` keeps alive to the end of the
  // function.
  const std::u16string_view mime = file->mimeType.View();
  // A case-sensitive search anywhere in the type, with image tested first: "image/png" gives
  // photo, "video/mp4" gives video, and "application/pdf" or an empty type gives file.
  // AddStatistics later reports this value as the record's type.
  if (mime.find(u"image") != std::u16string_view::npos) {
    download->m_uploadType = IMStat::FileSharingRecord::kTypePhoto;
  } else if (mime.find(u"video") != std::u16string_view::npos) {
    download->m_uploadType = IMStat::FileSharingRecord::kTypeVideo;
  } else {
    download->m_uploadType = IMStat::FileSharingRecord::kTypeFile;
  }
}

// ---- image requests ----

void XOBRA_InstallGetFileOperationMaker() {
  // The session goes in through the constructor because ReadControl already needs it to look up
  // the history message. The caller therefore gets a record with its fields read from `data`.
  XOBRA_SetGetFileOperationMaker([](const platform::Guid& requestId, const std::shared_ptr<XOBRA_CIM>& session,
                                    const platform::Ref<GUI::CValueContainer>& data) {
    auto record = std::make_shared<XOBRA_CGetFileOperationData>(requestId, session);
    record->ReadControl(data);
    return record;
  });
}
