/*
 * Stores the file messages of the chat history as binary records and exchanges their values with
 * containers. Write puts the header first while Read begins after it, so the header must already
 * be consumed, and for a download its version set, before Read is called. Upload records follow
 * one sequence: the body, a tail that the download type fills in, then the block of long texts.
 * Reading ends by reopening the file or folder through its access token or path, and
 * UpdateFromContainer takes in new handles, paths and states.
 */
#include "core/model/history/history_file_messages.h"

#include <exception>
#include <limits>
#include <new>

#include "core/model/history_settings.h"
#include "core/model/history/history_fields.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/future_access_list.h"

namespace {

// Sizes of the fixed text fields.
constexpr int kFilePathSize = 1024;
// Each size includes the 4 bytes of the inner count, so the room in UTF-16 units is (size - 4) /
// 2: 48 here, 510 for the path, 33 for the MD5 text. ReadFixedText demands the exact size, so
// changing one makes stored records unreadable.
constexpr int kAccessTokenSize = 100;
constexpr int kOriginalUrlSize = 300;
constexpr int kThumbnailUrlSize = 300;
constexpr int kFileMd5Size = 70;
constexpr int kDownloadFileNameSize = 200;
constexpr int kContentTypeSize = 20;

// Numbers of the fixed fields in the block of long texts.
constexpr std::uint32_t kFieldFilePath = 1;
// These numbers are written into records and matched again by RestoreLongText, so a number in use
// must keep its meaning.
constexpr std::uint32_t kFieldAccessToken = 2;
constexpr std::uint32_t kFieldOriginalUrl = 3;
constexpr std::uint32_t kFieldThumbnailUrl = 4;
constexpr std::uint32_t kFieldFileMd5 = 5;
constexpr std::uint32_t kFieldDownloadFileName = 6;
constexpr std::uint32_t kFieldContentType = 7;

// Largest preview that fits a record (its count and the frame around it
// must stay within 32-bit signed lengths).
constexpr std::size_t kMaxPreviewBytes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / 2;

platform::Ref<platform::storage::StorageItemAccessList> FutureAccessList() {
  return platform::storage::StorageApplicationPermissions::FutureAccessList();
}

}  // namespace

// --- file offered in a chat ---

XOBRA_CHistoryMessageFile::XOBRA_CHistoryMessageFile()
    : m_preview(platform::make<platform::storage::InMemoryRandomAccessStream>()) {
  m_header.m_type = XOBRA_HistoryMessageTypeFile;
}
XOBRA_CHistoryMessageFile::~XOBRA_CHistoryMessageFile() = default;

void XOBRA_CHistoryMessageFile::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"operation_contact_upload_file_path", xobra_history::BoxText(m_filePath));
  platform::Ref<platform::Object> preview;
  if (m_preview) {
    // A failed clone leaves the preview null; the key is still set and the other values still go
    // out.
    try {
      preview = platform::Ref<platform::Object>(m_preview->CloneStream());
    } catch (const platform::Exception&) {
      preview = nullptr;
    }
  }
  container->SetValue(u"operation_contact_upload_file_preview", preview);
  container->SetValue(u"operation_contact_upload_file_size", platform::box(m_fileSize));
  // The flag becomes a code here, 1 when set and 2 when not, whereas Write stores it as 1 or 0.
  container->SetValue(u"operation_contact_upload_type", platform::box(static_cast<std::int32_t>(m_uploadFlag ? 1 : 2)));
}

void XOBRA_CHistoryMessageFile::Write(XOBRA_CReaderWriter& stream) const {
  m_header.Write(stream);
  xobra_history::WriteText(stream, m_filePath);
  stream.WriteInt32(m_value);
  stream.WriteInt64(m_fileSize);
  stream.WriteByte(m_uploadFlag ? 1 : 0);

  // A preview that cannot be read is stored as an empty one, so that the
  // record itself still reads back.
  std::vector<std::uint8_t> preview;
  if (m_preview) {
    try {
      preview = m_preview->ReadAll();
    } catch (const std::bad_alloc&) {
      throw;  // an allocation failure is never swallowed
    } catch (const std::exception&) {
      preview.clear();
    }
  }
  // The limit is 2147483647 / 2 = 1073741823 bytes. A larger preview is dropped whole, which also
  // keeps the cast to int below in range.
  if (preview.size() > kMaxPreviewBytes) preview.clear();
  stream.WriteUInt32(static_cast<std::uint32_t>(preview.size()));
  if (!preview.empty()) stream.Write(preview.data(), static_cast<int>(preview.size()));
}

// Fields are read into locals and reach the members only after the preview is in its stream, so a
// failed read leaves path, value, size and flag as they were.
bool XOBRA_CHistoryMessageFile::Read(XOBRA_CReaderWriter& stream) {
  XOBRA_CString path;
  std::int32_t value = 0;
  std::int64_t size = 0;
  std::uint8_t flag = 0;
  if (!xobra_history::ReadText(stream, path) || !xobra_history::ReadInt32(stream, value) ||
      !xobra_history::ReadInt64(stream, size) || !xobra_history::ReadUInt8(stream, flag)) {
    return false;
  }
  std::vector<std::uint8_t> preview;
  // A record that ends here was stored without its preview.
  if (stream.GetAvailable() > 0) {
    std::uint32_t count = 0;
    if (!xobra_history::ReadUInt32(stream, count)) return false;
    // A count within the bytes left also fits the int it is cast to below.
    if (count > static_cast<std::uint32_t>(stream.GetAvailable())) return false;
    const std::uint8_t* bytes = stream.TakeBytes(static_cast<int>(count));
    if (count > 0 && bytes == nullptr) return false;
    preview.assign(bytes, bytes + count);
  }
  try {
    if (!m_preview) m_preview = platform::make<platform::storage::InMemoryRandomAccessStream>();
    // The stream is emptied and rewound before writing, otherwise a longer earlier preview would
    // leave its end behind the new one. The last Seek puts the position back at the start.
    m_preview->Size(0);
    m_preview->Seek(0);
    if (!preview.empty()) m_preview->Write(preview);
    m_preview->Seek(0);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
  m_filePath = path;
  m_value = value;
  m_fileSize = size;
  m_uploadFlag = flag != 0;
  return true;
}

// --- file upload ---

XOBRA_CHistoryMessageFileUpload::XOBRA_CHistoryMessageFileUpload() {
  m_header.m_type = XOBRA_HistoryMessageTypeFileUpload;
}
XOBRA_CHistoryMessageFileUpload::~XOBRA_CHistoryMessageFileUpload() = default;

void XOBRA_CHistoryMessageFileUpload::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"operation_contact_upload_file_path", xobra_history::BoxText(m_filePath));
  container->SetValue(u"operation_contact_upload_file_preview_id", platform::box(m_previewId));
  container->SetValue(u"operation_contact_upload_file_id", platform::box(m_operationGuid));
  std::int64_t size = m_fileSize;
  // With a file list, the sum of its entries replaces m_fileSize: entries of 100 and 250 bytes
  // give 350. An empty list leaves m_fileSize as the value sent.
  if (!m_files.empty()) {
    // The sizes come from the history file: added as unsigned 64-bit numbers,
    // so that sizes whose sum leaves the signed range wrap instead of
    // overflowing.
    std::uint64_t sum = 0;
    for (const auto& entry : m_files) sum += static_cast<std::uint64_t>(entry.m_size);
    size = static_cast<std::int64_t>(sum);
  }
  container->SetValue(u"operation_contact_upload_file_size", platform::box(size));
  container->SetValue(u"operation_contact_upload_type", platform::box(m_uploadType));
  // Boxed as a 64-bit number, one of the kinds that UpdateFromContainer accepts for this key.
  container->SetValue(u"message_state", platform::box(static_cast<std::int64_t>(m_messageState)));
  container->SetValue(u"operation_contact_upload_file", platform::Ref<platform::Object>(m_file));
  container->SetValue(u"operation_contact_upload_folder", platform::Ref<platform::Object>(m_folder));
  auto files = platform::make<GUI::CObjectsCustomList>();
  // Each entry becomes a list of two items, name first and size second. The order matters, since
  // the items carry no keys.
  for (const auto& entry : m_files) {
    auto item = platform::make<GUI::CObjectsCustomList>();
    item->Add(xobra_history::BoxText(entry.m_name));
    item->Add(platform::box(entry.m_size));
    files->Add(platform::Ref<platform::Object>(item));
  }
  container->SetValue(u"operation_contact_file_transfer_name", platform::Ref<platform::Object>(files));
}

void XOBRA_CHistoryMessageFileUpload::Write(XOBRA_CReaderWriter& stream) const {
  if (m_previewStream) {
    // The preview goes beside the history file; a failure only loses it.
    try {
      if (auto settings = XOBRA_GetHistorySettings()) {
        // The file name is the text of m_previewId, the same id that WriteUploadBody stores, and
        // this ties the saved preview to its record.
        static_cast<void>(settings->SaveHistoryFile(m_header.m_account, m_header.m_contact,
                                                    XOBRA_CString(m_previewId.ToString().View()),
                                                    m_previewStream));
      }
    } catch (const std::bad_alloc&) {
      throw;  // an allocation failure is never swallowed
    } catch (const std::exception&) {
    }
  }
  m_header.Write(stream);
  // One list collects the cut texts of body and tail, because their block must come last: Read
  // looks for it only after both have been read.
  xobra_history::LongTexts longTexts;
  WriteUploadBody(stream, longTexts);
  WriteTail(stream, longTexts);
  xobra_history::WriteLongTexts(stream, longTexts);
}

void XOBRA_CHistoryMessageFileUpload::WriteUploadBody(XOBRA_CReaderWriter& stream,
                                                      xobra_history::LongTexts& longTexts) const {
  // Order and sizes must match ReadUploadBody step by step, since the fields carry no names. The
  // file count comes before the entries so that the reader knows where the tail starts.
  xobra_history::WriteFixedText(stream, m_filePath, kFilePathSize, kFieldFilePath, longTexts);
  xobra_history::WriteGuidText(stream, m_operationGuid);
  xobra_history::WriteGuidText(stream, m_previewId);
  stream.WriteInt64(m_fileSize);
  stream.WriteInt32(m_uploadType);
  stream.WriteInt64(static_cast<std::int64_t>(m_messageState));
  xobra_history::WriteFixedText(stream, m_accessToken, kAccessTokenSize, kFieldAccessToken, longTexts);
  stream.WriteUInt32(static_cast<std::uint32_t>(m_files.size()));
  for (const auto& entry : m_files) {
    xobra_history::WriteText(stream, entry.m_name);
    stream.WriteInt64(entry.m_size);
  }
}

bool XOBRA_CHistoryMessageFileUpload::ReadUploadBody(XOBRA_CReaderWriter& stream) {
  XOBRA_CString path;
  platform::Guid operationGuid;
  platform::Guid previewId;
  std::int64_t fileSize = 0;
  std::int32_t uploadType = 0;
  std::int64_t state = 0;
  XOBRA_CString token;
  std::uint32_t count = 0;
  if (!xobra_history::ReadFixedText(stream, path, kFilePathSize) ||
      !xobra_history::ReadGuidText(stream, operationGuid) || !xobra_history::ReadGuidText(stream, previewId) ||
      !xobra_history::ReadInt64(stream, fileSize) || !xobra_history::ReadInt32(stream, uploadType) ||
      !xobra_history::ReadInt64(stream, state) || !xobra_history::ReadFixedText(stream, token, kAccessTokenSize) ||
      !xobra_history::ReadUInt32(stream, count)) {
    return false;
  }
  // Each entry takes at least 12 bytes (an empty name and the size).
  if (count > static_cast<std::uint32_t>(stream.GetAvailable()) / 12) return false;
  std::vector<FileEntry> files;
  // The check above also bounds this allocation: with 30 bytes left, at most 30 / 12 = 2 entries
  // are accepted, so a damaged count cannot reserve a huge vector.
  files.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    FileEntry entry;
    if (!xobra_history::ReadText(stream, entry.m_name) || !xobra_history::ReadInt64(stream, entry.m_size)) {
      return false;
    }
    files.push_back(entry);
  }
  // The members are set only after each entry has been read, so a short body leaves the record as
  // it was.
  m_filePath = path;
  m_operationGuid = operationGuid;
  m_previewId = previewId;
  m_fileSize = fileSize;
  m_uploadType = uploadType;
  m_messageState = static_cast<std::int32_t>(state);
  m_accessToken = token;
  m_files = std::move(files);
  return true;
}

// A plain upload has nothing between its file list and the long texts; the download type puts its
// extra fields here.
void XOBRA_CHistoryMessageFileUpload::WriteTail(XOBRA_CReaderWriter&, xobra_history::LongTexts&) const {}

bool XOBRA_CHistoryMessageFileUpload::ReadTail(XOBRA_CReaderWriter&) { return true; }

// Covers the two fixed fields of the body. A type with more fixed fields calls this and then
// restores its own.
void XOBRA_CHistoryMessageFileUpload::RestoreLongTexts(const xobra_history::LongTexts& longTexts) {
  xobra_history::RestoreLongText(longTexts, kFieldFilePath, m_filePath);
  xobra_history::RestoreLongText(longTexts, kFieldAccessToken, m_accessToken);
}

bool XOBRA_CHistoryMessageFileUpload::Read(XOBRA_CReaderWriter& stream) {
  // The tail is read only after the body has succeeded; when the tail fails, the members of the
  // body are already set.
  if (!ReadUploadBody(stream) || !ReadTail(stream)) return false;
  // This must come before the reopening below: a path of 600 units is cut to 510 in its field, and
  // the cut path or a cut token would not lead to the file.
  RestoreLongTexts(xobra_history::ReadLongTexts(stream));
  // More than one entry means a folder, one or none a single file. The results of the restore
  // calls are not used, so a record whose file is gone still reads.
  if (m_files.size() > 1) {
    RestoreFolder();
  } else {
    RestoreFile();
  }
  return true;
}

platform::Guid XOBRA_CHistoryMessageFileUpload::GetOperationGuid() const { return m_operationGuid; }

// UpdateFromContainer needs this answer to tell a real change from a repeated state.
bool XOBRA_CHistoryMessageFileUpload::SetState(std::int32_t state) {
  if (state == m_messageState) return false;
  m_messageState = state;
  return true;
}

bool XOBRA_CHistoryMessageFileUpload::UpdateFromContainer(const platform::Ref<GUI::CValueContainer>& container) {
  if (!container) return false;

  // The state is checked first so that a value of the wrong kind changes
  // nothing.
  const platform::Ref<platform::Object> stateValue = container->GetValue(u"message_state");
  std::int32_t state = m_messageState;
  const bool hasState = stateValue != nullptr;
  // Three integer kinds are accepted and brought to 32 bits. A missing state is no error and keeps
  // the current one, while any other kind ends the update here.
  if (hasState) {
    if (platform::is_box_of<std::int32_t>(stateValue)) {
      state = platform::unbox<std::int32_t>(stateValue);
    } else if (platform::is_box_of<std::int64_t>(stateValue)) {
      state = static_cast<std::int32_t>(platform::unbox<std::int64_t>(stateValue));
    } else if (platform::is_box_of<std::uint32_t>(stateValue)) {
      state = static_cast<std::int32_t>(platform::unbox<std::uint32_t>(stateValue));
    } else {
      return false;
    }
  }

  XOBRA_CString path;
  // A missing path, file or folder leaves its member alone, so a container may carry just some of
  // the values.
  if (xobra_history::ReadContainerText(container, u"operation_contact_upload_file_path", path)) m_filePath = path;
  if (auto file = platform::as<platform::storage::StorageFile>(container->GetValue(u"operation_contact_upload_file"))) {
    m_file = file;
  }
  if (auto folder =
          platform::as<platform::storage::StorageFolder>(container->GetValue(u"operation_contact_upload_folder"))) {
    m_folder = folder;
  }
  // Without a state in the container the update counts as a change, and the result then depends on
  // the file or folder alone.
  const bool changed = hasState ? SetState(state) : true;
  // The folder is tried only when no file was remembered. Both calls can overwrite m_filePath with
  // the path of the stored item, so they run after the container's path has been taken over.
  const bool remembered = RememberFile() || RememberFolder();
  return remembered && changed;
}

bool XOBRA_CHistoryMessageFileUpload::IsCameraUpload() const { return m_uploadType == 0 || m_uploadType == 1; }

bool XOBRA_CHistoryMessageFileUpload::AddToFutureAccessList(
    const platform::Ref<platform::storage::IStorageItem>& item) {
  auto list = FutureAccessList();
  const platform::String path = item->Path();
  const platform::String held = m_accessToken.ToPlatformString();
  // A token this record already holds is reused, so that repeated updates
  // of one transfer do not fill the list and push other files out.
  if (!held.IsEmpty() && list->ContainsItem(held)) {
    // The token stays the same, so m_accessToken needs no update; only the item behind it and its
    // metadata, the path, are replaced.
    list->AddOrReplace(held, item, path);
  } else {
    // A full list gives up the first entry it returns to make room for Add. A record still holding
    // the removed token falls back to its path when it is restored.
    if (list->Size() >= list->MaximumItemsAllowed()) {
      const auto entries = list->Entries();
      if (!entries.empty()) list->Remove(entries.front().Token);
    }
    m_accessToken = XOBRA_CString(list->Add(item, path).View());
  }
  // The path is kept beside the token because the restore methods use it once the list no longer
  // knows the token.
  m_filePath = XOBRA_CString(path.View());
  return true;
}

bool XOBRA_CHistoryMessageFileUpload::RememberFile() {
  if (!m_file) return false;
  try {
    // Camera files are copied into the application's local folder and get no token: m_file moves
    // on to the copy, and the copy's path is what RestoreFile opens later.
    if (IsCameraUpload()) {
      auto local = platform::storage::ApplicationData::Current()->LocalFolder();
      auto camera = local->CreateFolder(XOBRA_CameraFilesFolderName,
                                        platform::storage::CreationCollisionOption::OpenIfExists);
      // GenerateUniqueName gives the copy a new name when the folder already has one like it, so
      // the file of an earlier record is not overwritten.
      auto copy = m_file->Copy(camera, m_file->Name(), platform::storage::NameCollisionOption::GenerateUniqueName);
      if (!copy) return false;
      m_file = copy;
      m_filePath = XOBRA_CString(copy->Path().View());
      return true;
    }
    return AddToFutureAccessList(platform::Ref<platform::storage::IStorageItem>(m_file));
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

// A folder goes into the access list whatever the upload type; only files have the camera copy.
bool XOBRA_CHistoryMessageFileUpload::RememberFolder() {
  if (!m_folder) return false;
  try {
    return AddToFutureAccessList(platform::Ref<platform::storage::IStorageItem>(m_folder));
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

bool XOBRA_CHistoryMessageFileUpload::RestoreFile() {
  if (m_file) return true;
  if (m_filePath.IsEmpty() && m_accessToken.IsEmpty()) return false;
  try {
    const platform::String token = m_accessToken.ToPlatformString();
    // Camera copies are opened by path, since RememberFile stores no token for them.
    if (!IsCameraUpload() && !token.IsEmpty()) {
      auto list = FutureAccessList();
      if (list->ContainsItem(token)) {
        m_file = list->GetFile(token);
        // A token found in the list settles the result; the path below is tried only when there is
        // no token to use or the list does not hold it.
        return m_file != nullptr;
      }
    }
    m_file = platform::storage::StorageFile::GetFileFromPath(m_filePath.ToPlatformString());
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // A file that was moved, deleted or is no longer accessible ends here: the handle stays null
    // and the answer is false, not an exception.
    m_file = nullptr;
  }
  return m_file != nullptr;
}

// Takes the steps of RestoreFile without the camera case, because RememberFolder uses the access
// list for each upload type.
bool XOBRA_CHistoryMessageFileUpload::RestoreFolder() {
  if (m_folder) return true;
  if (m_filePath.IsEmpty() && m_accessToken.IsEmpty()) return false;
  try {
    const platform::String token = m_accessToken.ToPlatformString();
    if (!token.IsEmpty()) {
      auto list = FutureAccessList();
      if (list->ContainsItem(token)) {
        m_folder = list->GetFolder(token);
        return m_folder != nullptr;
      }
    }
    m_folder = platform::storage::StorageFolder::GetFolderFromPath(m_filePath.ToPlatformString());
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    m_folder = nullptr;
  }
  return m_folder != nullptr;
}

// --- file download ---

XOBRA_CHistoryMessageFileDownload::XOBRA_CHistoryMessageFileDownload() {
  m_header.m_type = XOBRA_HistoryMessageTypeFileDownload;
  // New records use the fixed layout. A header read with version 0 sends ReadTail and WriteTail to
  // the layout of plain texts instead.
  m_header.m_version = 1;
}
XOBRA_CHistoryMessageFileDownload::~XOBRA_CHistoryMessageFileDownload() = default;

void XOBRA_CHistoryMessageFileDownload::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  XOBRA_CHistoryMessageFileUpload::WriteToContainer(container);
  container->SetValue(u"operation_contact_download_file_name", xobra_history::BoxText(m_downloadFileName));
  container->SetValue(u"operation_contact_download_file_original_url", xobra_history::BoxText(m_originalUrl));
}

void XOBRA_CHistoryMessageFileDownload::WriteTail(XOBRA_CReaderWriter& stream,
                                                  xobra_history::LongTexts& longTexts) const {
  // Texts have no size limit in this layout, so none of the tail goes into longTexts. It has no
  // place for m_fileId, which is not written.
  if (m_header.m_version == 0) {
    // A record read from an older file is written back in its own layout.
    xobra_history::WriteText(stream, m_originalUrl);
    xobra_history::WriteText(stream, m_thumbnailUrl);
    xobra_history::WriteText(stream, m_fileMd5);
    xobra_history::WriteText(stream, m_downloadFileName);
    xobra_history::WriteText(stream, m_contentType);
    return;
  }
  xobra_history::WriteFixedText(stream, m_originalUrl, kOriginalUrlSize, kFieldOriginalUrl, longTexts);
  xobra_history::WriteFixedText(stream, m_thumbnailUrl, kThumbnailUrlSize, kFieldThumbnailUrl, longTexts);
  xobra_history::WriteFixedText(stream, m_fileMd5, kFileMd5Size, kFieldFileMd5, longTexts);
  xobra_history::WriteFixedText(stream, m_downloadFileName, kDownloadFileNameSize, kFieldDownloadFileName,
                                longTexts);
  // The field has room for (20 - 4) / 2 = 8 units: image/jpeg has 10, so it is stored as image/jp
  // here and whole in longTexts.
  xobra_history::WriteFixedText(stream, m_contentType, kContentTypeSize, kFieldContentType, longTexts);
  // Written at its own length, so it is not cut and needs no field number.
  xobra_history::WriteText(stream, m_fileId);
}

bool XOBRA_CHistoryMessageFileDownload::ReadTail(XOBRA_CReaderWriter& stream) {
  // Version 0 leaves fileId empty, so reading such a record clears m_fileId.
  XOBRA_CString originalUrl, thumbnailUrl, fileMd5, downloadFileName, contentType, fileId;
  if (m_header.m_version == 0) {
    if (!xobra_history::ReadText(stream, originalUrl) || !xobra_history::ReadText(stream, thumbnailUrl) ||
        !xobra_history::ReadText(stream, fileMd5) || !xobra_history::ReadText(stream, downloadFileName) ||
        !xobra_history::ReadText(stream, contentType)) {
      return false;
    }
  } else if (m_header.m_version == 1) {
    if (!xobra_history::ReadFixedText(stream, originalUrl, kOriginalUrlSize) ||
        !xobra_history::ReadFixedText(stream, thumbnailUrl, kThumbnailUrlSize) ||
        !xobra_history::ReadFixedText(stream, fileMd5, kFileMd5Size) ||
        !xobra_history::ReadFixedText(stream, downloadFileName, kDownloadFileNameSize) ||
        !xobra_history::ReadFixedText(stream, contentType, kContentTypeSize) ||
        !xobra_history::ReadText(stream, fileId)) {
      return false;
    }
  } else {
    // An unknown version fails the read: without knowing the layout, the end of the tail and the
    // start of the long texts cannot be found.
    return false;
  }
  m_originalUrl = originalUrl;
  m_thumbnailUrl = thumbnailUrl;
  m_fileMd5 = fileMd5;
  m_downloadFileName = downloadFileName;
  m_contentType = contentType;
  m_fileId = fileId;
  return true;
}

// The base call restores path and token first. WriteTail queues no tail texts for version 0, so
// for such a record the calls below find no entry and change nothing.
void XOBRA_CHistoryMessageFileDownload::RestoreLongTexts(const xobra_history::LongTexts& longTexts) {
  XOBRA_CHistoryMessageFileUpload::RestoreLongTexts(longTexts);
  xobra_history::RestoreLongText(longTexts, kFieldOriginalUrl, m_originalUrl);
  xobra_history::RestoreLongText(longTexts, kFieldThumbnailUrl, m_thumbnailUrl);
  xobra_history::RestoreLongText(longTexts, kFieldFileMd5, m_fileMd5);
  xobra_history::RestoreLongText(longTexts, kFieldDownloadFileName, m_downloadFileName);
  xobra_history::RestoreLongText(longTexts, kFieldContentType, m_contentType);
}

// Enters a downloaded file in the access list whatever its upload type, without the camera folder
// copy that the upload's method can make.
bool XOBRA_CHistoryMessageFileDownload::RememberFile() {
  if (!m_file) return false;
  try {
    return AddToFutureAccessList(platform::Ref<platform::storage::IStorageItem>(m_file));
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

// --- file transfer ---

XOBRA_CHistoryMessageFileTransfer::XOBRA_CHistoryMessageFileTransfer() {
  m_header.m_type = XOBRA_HistoryMessageTypeFileTransfer;
}
XOBRA_CHistoryMessageFileTransfer::~XOBRA_CHistoryMessageFileTransfer() = default;

// False for any upload type, unlike the upload's own test. RememberFile and RestoreFile of the
// upload take false as the sign to work with the access list.
bool XOBRA_CHistoryMessageFileTransfer::IsCameraUpload() const { return false; }
