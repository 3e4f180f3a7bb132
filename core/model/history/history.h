// XOBRA_CHistory: the core's history store. One file per conversation in the
// application's local folder, "History"/account/contact, holding a plain
// sequence of frames, one per record:
//
//   n (i32 big-endian), n, the record's stored form (n bytes), n, n
//
// so that the file can be walked backwards from its end as well as forwards.
// A record's message id is the offset of its frame. Preview images of file
// transfers live beside the file in the folder contact + "##preview".
//
// Logins name the folder and the file only through EscapeFileName, so no
// login can reach outside the data root. A damaged frame never costs more
// than itself: a torn tail is cut off, a damaged frame in the middle is
// overwritten by an unreadable frame of the same size (so every other record
// keeps its id), and the operation goes on.
//
// The store keeps no state; every operation opens what it needs and releases
// it at its end. It takes no lock: the settings store calls it under its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/model/history/history_message.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

class XOBRA_CHistory {
 public:
  // Folder of the local data that holds one folder per account.
  static constexpr const char16_t* kHistoryFolderName = u"History";
  // Suffix of a conversation's preview folder.
  static constexpr const char16_t* kPreviewFolderSuffix = u"##preview";
  // Records in the first page of a conversation and in each further one.
  static constexpr int kFirstPageSize = 20;
  static constexpr int kNextPageSize = 50;
  // The error code of a failed frame check.
  static constexpr std::int32_t kFrameCheckFailed = -100;

  XOBRA_CHistory();
  XOBRA_CHistory(const XOBRA_CHistory&) = delete;
  XOBRA_CHistory& operator=(const XOBRA_CHistory&) = delete;
  virtual ~XOBRA_CHistory();

  // Appends the record to the file its header's account and contact name
  // (created when missing) and sets its message id to the frame's offset.
  // Nothing happens for an empty pointer; a failure leaves the id as it was.
  void AddMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record);
  // Puts in front of `list` up to `count` records that precede `startId`,
  // oldest first, each with account, contact and message id set. A negative
  // start id reads from the newest record; a start id of 0 (the first
  // record) has nothing before it. Always true.
  bool GetMessages(std::int64_t startId, const XOBRA_CString& account, const XOBRA_CString& contact, int count,
                   XOBRA_CHistoryMessagesList& list);
  // Reads up to `count` records forward from `id` (0 when negative), each put
  // in front of `list`. Always true.
  bool GetMessage(std::int64_t id, const XOBRA_CString& account, const XOBRA_CString& contact, int count,
                  XOBRA_CHistoryMessagesList& list);
  // Overwrites the stored record at the record's message id when the new
  // stored form has the same length. False for a record never stored
  // (negative id), a missing file or record, or another length.
  bool UpdateMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record);
  // The newest record whose operation GUID matches takes the state and is
  // written back in place. False when none matches or nothing changed.
  bool SetStateByGuid(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                      const platform::Guid& operationGuid);
  // The record at `id` takes the state and is written back in place.
  bool SetStateAt(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state, std::int64_t id);
  // The record at `id` updates itself from the values and is written back
  // in place.
  bool UpdateAt(const XOBRA_CString& account, const XOBRA_CString& contact,
                const platform::Ref<GUI::CValueContainer>& values, std::int64_t id);
  // Deletes the conversation's file and its preview folder for good. True
  // when neither deletion failed.
  bool DeleteConversation(const XOBRA_CString& account, const XOBRA_CString& contact);
  // Writes the whole source stream into the preview file `name` (replacing
  // what it held). False for a null stream or any failure.
  bool SavePreview(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& name,
                   const platform::Ref<platform::storage::IRandomAccessStream>& source);
  // The preview file `name` opened for reading, or null.
  platform::Ref<platform::storage::IRandomAccessStream> OpenPreview(const XOBRA_CString& account,
                                                                   const XOBRA_CString& contact,
                                                                   const XOBRA_CString& name);

 protected:
  // "History"/account, created when missing.
  platform::Ref<platform::storage::StorageFolder> GetAccountFolder(const XOBRA_CString& account);
  // "History"/account/contact + "##preview", created when missing.
  platform::Ref<platform::storage::StorageFolder> GetPreviewFolder(const XOBRA_CString& account,
                                                                  const XOBRA_CString& contact);
  // The existing history file, or null when any part of its path is missing.
  platform::Ref<platform::storage::StorageFile> OpenHistoryFile(const XOBRA_CString& account,
                                                               const XOBRA_CString& contact);
  // Reads the frame that ends at `position` and moves `position` to its
  // start. Throws platform::Exception kFrameCheckFailed when the frame does
  // not check; answers null for a record that does not parse.
  std::shared_ptr<XOBRA_CHistoryMessage> ReadPrevious(platform::storage::IRandomAccessStream& stream,
                                                      std::int64_t& position);
  // Reads the frame that starts at `position` and moves `position` past it.
  std::shared_ptr<XOBRA_CHistoryMessage> ReadNext(platform::storage::IRandomAccessStream& stream,
                                                  std::int64_t& position);
  // Walks the whole file and mends what does not check: a damaged tail is
  // cut off, a damaged frame or region in the middle becomes one frame that
  // reads as no record. True when something was mended; false when every
  // frame checks (a failed check then came from a position that is not a
  // frame boundary).
  bool MendFile(platform::storage::IRandomAccessStream& stream);
  // The record whose frame starts at `id`, with the record length the frame
  // holds; null when the frame does not parse or does not check (the file is
  // then mended).
  std::shared_ptr<XOBRA_CHistoryMessage> ReadStoredAt(platform::storage::IRandomAccessStream& stream,
                                                      std::int64_t id, std::int32_t& storedLength);
  // Reads up to `count` records into `list` (each put in front), walking
  // forward or backward from the position `start` picks given the file size
  // (false: nothing to read); a damaged frame on the way is mended once.
  bool ReadRecords(const XOBRA_CString& account, const XOBRA_CString& contact, int count,
                   XOBRA_CHistoryMessagesList& list, bool forward,
                   const std::function<bool(std::int64_t, std::int64_t&)>& start);
  // Reads the record stored at `id`, lets `change` alter it and writes it
  // back in place; false when the record cannot be read, `change` refuses,
  // or the changed record no longer has its stored length.
  bool ChangeInPlace(const XOBRA_CString& account, const XOBRA_CString& contact, std::int64_t id,
                     const std::function<bool(XOBRA_CHistoryMessage&)>& change);
};
