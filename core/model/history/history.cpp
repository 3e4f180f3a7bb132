#include "core/model/history/history.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/exception.h"
#include "platform/storage/application_data.h"
#include "platform/storage/data_writer.h"
#include "platform/storage/safe_name.h"

using platform::Ref;
using platform::storage::CreationCollisionOption;
using platform::storage::FileAccessMode;
using platform::storage::IRandomAccessStream;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;

namespace {

// Bytes of a frame around its record.
constexpr std::uint64_t kFrameOverhead = 16;
// Largest piece of a record read at once.
constexpr std::uint32_t kReadChunk = 1u << 20;
// Largest record a frame can hold.
constexpr std::int64_t kMaxRecordBytes = std::numeric_limits<std::int32_t>::max() - 16;

[[noreturn]] void ThrowFrameCheckFailed() { throw platform::COMException(XOBRA_CHistory::kFrameCheckFailed); }

bool IsFrameCheckFailure(const platform::Exception& e) { return e.HResult() == XOBRA_CHistory::kFrameCheckFailed; }

// Reads exactly `count` bytes at `position`; false when the stream ends first.
bool ReadAt(IRandomAccessStream& stream, std::uint64_t position, std::uint8_t* out, std::uint32_t count) {
  stream.Seek(position);
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t n = stream.Read(out + done, std::min(count - done, kReadChunk));
    if (n == 0) return false;
    done += n;
  }
  return true;
}

std::int32_t LoadInt32BE(const std::uint8_t* p) { return static_cast<std::int32_t>(platform::bytes::LoadBE32(p)); }

// A pair of equal, non-negative lengths at `position`.
bool LengthPairAt(IRandomAccessStream& stream, std::uint64_t position, std::int32_t& length) {
  std::uint8_t pair[8];
  if (!ReadAt(stream, position, pair, 8)) return false;
  const std::int32_t a = LoadInt32BE(pair);
  const std::int32_t b = LoadInt32BE(pair + 4);
  if (a != b || a < 0) return false;
  length = a;
  return true;
}

// Whether a whole frame starts at `start` within `size` bytes.
bool FrameAt(IRandomAccessStream& stream, std::uint64_t start, std::uint64_t size, std::int32_t& length) {
  std::int32_t a = 0;
  std::int32_t c = 0;
  if (start > size || size - start < kFrameOverhead) return false;
  if (!LengthPairAt(stream, start, a)) return false;
  if (static_cast<std::uint64_t>(a) > size - start - kFrameOverhead) return false;
  if (!LengthPairAt(stream, start + 8 + static_cast<std::uint64_t>(a), c) || c != a) return false;
  length = a;
  return true;
}

// Whether a whole frame ends at `end` and starts at or after `floor`.
bool FrameEndingAt(IRandomAccessStream& stream, std::uint64_t end, std::uint64_t floor, std::int32_t& length) {
  std::int32_t a = 0;
  std::int32_t c = 0;
  if (end < floor || end - floor < kFrameOverhead) return false;
  if (!LengthPairAt(stream, end - 8, a)) return false;
  if (static_cast<std::uint64_t>(a) > end - floor - kFrameOverhead) return false;
  if (!LengthPairAt(stream, end - kFrameOverhead - static_cast<std::uint64_t>(a), c) || c != a) return false;
  length = a;
  return true;
}

void PutBE32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
  platform::bytes::StoreBE32(out.data() + at, static_cast<std::uint32_t>(value));
}

// The frame of a serialised record: n, n, the bytes, n, n (big-endian, as
// the platform's data writer writes by default).
std::vector<std::uint8_t> BuildFrame(XOBRA_CReaderWriter& record) {
  const int n = record.GetWritePosition();
  auto writer = platform::make<platform::storage::DataWriter>();
  writer->WriteInt32(n);
  writer->WriteInt32(n);
  if (n > 0) writer->WriteBytes(record.DataAt(0), static_cast<std::size_t>(n));
  writer->WriteInt32(n);
  writer->WriteInt32(n);
  return writer->DetachBuffer();
}

// A frame of `total` bytes whose record never parses (its first text count
// reads as negative), standing in for damaged bytes.
std::vector<std::uint8_t> BuildFillerFrame(std::uint64_t total) {
  const auto n = static_cast<std::int32_t>(total - kFrameOverhead);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(total), 0xFF);
  PutBE32(frame, 0, n);
  PutBE32(frame, 4, n);
  PutBE32(frame, frame.size() - 8, n);
  PutBE32(frame, frame.size() - 4, n);
  return frame;
}

void WriteAt(IRandomAccessStream& stream, std::uint64_t position, const std::vector<std::uint8_t>& bytes) {
  stream.Seek(position);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    stream.Write(bytes.data() + done, n);
    done += n;
  }
}

// Reads `length` record bytes at `position` into a fresh buffer.
bool ReadRecordBytes(IRandomAccessStream& stream, std::uint64_t position, std::int32_t length,
                     XOBRA_CReaderWriter& record) {
  if (length == 0) return true;
  auto* bytes = static_cast<std::uint8_t*>(record.Reserve(length));
  if (bytes == nullptr) return false;
  return ReadAt(stream, position, bytes, static_cast<std::uint32_t>(length));
}

// Parses one record of a frame that starts at `frameStart`: the header, the
// class its type names, then the body. Null when any step fails.
std::shared_ptr<XOBRA_CHistoryMessage> ParseRecord(XOBRA_CReaderWriter& bytes, std::int64_t frameStart) {
  XOBRA_CHistoryMessage::Header header;
  if (!header.Read(bytes)) return nullptr;
  std::shared_ptr<XOBRA_CHistoryMessage> record = XOBRA_CHistoryMessage::Create(header.m_type);
  if (!record) return nullptr;
  record->m_header = header;
  record->m_header.m_messageId = frameStart;
  if (!record->Read(bytes)) return nullptr;
  return record;
}

platform::String NameOf(const XOBRA_CString& login) { return platform::storage::EscapeFileName(login.View()); }

platform::String PreviewFolderNameOf(const XOBRA_CString& contact) {
  return NameOf(contact) + platform::String(XOBRA_CHistory::kPreviewFolderSuffix);
}

Ref<StorageFolder> LocalFolder() { return platform::storage::ApplicationData::Current()->LocalFolder(); }

Ref<StorageFolder> ExistingFolder(const Ref<StorageFolder>& parent, const platform::String& name) {
  if (!parent) return nullptr;
  return platform::as<StorageFolder>(parent->TryGetItem(name));
}

Ref<StorageFile> ExistingFile(const Ref<StorageFolder>& parent, const platform::String& name) {
  if (!parent) return nullptr;
  return platform::as<StorageFile>(parent->TryGetItem(name));
}

// Replaces the stored record of the frame at `position` by `record` when
// both have the same length (`storedLength` is the length the frame holds).
bool RewriteFrame(IRandomAccessStream& stream, std::int64_t position, std::int32_t storedLength,
                  XOBRA_CReaderWriter& record) {
  if (record.GetWritePosition() != storedLength) return false;
  WriteAt(stream, static_cast<std::uint64_t>(position), BuildFrame(record));
  return true;
}

}  // namespace

XOBRA_CHistory::XOBRA_CHistory() = default;
XOBRA_CHistory::~XOBRA_CHistory() = default;

// --- folders and files ---

Ref<StorageFolder> XOBRA_CHistory::GetAccountFolder(const XOBRA_CString& account) {
  Ref<StorageFolder> history = LocalFolder()->CreateFolder(kHistoryFolderName, CreationCollisionOption::OpenIfExists);
  return history->CreateFolder(NameOf(account), CreationCollisionOption::OpenIfExists);
}

Ref<StorageFolder> XOBRA_CHistory::GetPreviewFolder(const XOBRA_CString& account, const XOBRA_CString& contact) {
  return GetAccountFolder(account)->CreateFolder(PreviewFolderNameOf(contact), CreationCollisionOption::OpenIfExists);
}

Ref<StorageFile> XOBRA_CHistory::OpenHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact) {
  Ref<StorageFolder> history = ExistingFolder(LocalFolder(), kHistoryFolderName);
  Ref<StorageFolder> accountFolder = ExistingFolder(history, NameOf(account));
  return ExistingFile(accountFolder, NameOf(contact));
}

// --- frames ---

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CHistory::ReadPrevious(IRandomAccessStream& stream,
                                                                    std::int64_t& position) {
  std::int32_t length = 0;
  if (position < 0 || !FrameEndingAt(stream, static_cast<std::uint64_t>(position), 0, length)) {
    ThrowFrameCheckFailed();
  }
  const std::int64_t start = position - static_cast<std::int64_t>(length) - static_cast<std::int64_t>(kFrameOverhead);
  XOBRA_CReaderWriter bytes;
  if (!ReadRecordBytes(stream, static_cast<std::uint64_t>(start) + 8, length, bytes)) ThrowFrameCheckFailed();
  position = start;
  return ParseRecord(bytes, start);
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CHistory::ReadNext(IRandomAccessStream& stream, std::int64_t& position) {
  std::int32_t length = 0;
  if (position < 0 || !FrameAt(stream, static_cast<std::uint64_t>(position), stream.Size(), length)) {
    ThrowFrameCheckFailed();
  }
  const std::int64_t start = position;
  XOBRA_CReaderWriter bytes;
  if (!ReadRecordBytes(stream, static_cast<std::uint64_t>(start) + 8, length, bytes)) ThrowFrameCheckFailed();
  position = start + static_cast<std::int64_t>(length) + static_cast<std::int64_t>(kFrameOverhead);
  return ParseRecord(bytes, start);
}

bool XOBRA_CHistory::MendFile(IRandomAccessStream& stream) {
  struct Segment {
    std::uint64_t start;
    std::uint64_t end;
  };
  const std::uint64_t size = stream.Size();
  std::vector<Segment> damaged;
  std::int32_t length = 0;

  // Forward from the start over whole frames. A frame whose leading pair is
  // sound but which fails otherwise is one damaged frame when a sound frame
  // (or the end of the file) follows it.
  std::uint64_t front = 0;
  while (front < size) {
    if (FrameAt(stream, front, size, length)) {
      front += static_cast<std::uint64_t>(length) + kFrameOverhead;
      continue;
    }
    std::int32_t lead = 0;
    if (size - front >= kFrameOverhead && LengthPairAt(stream, front, lead) &&
        static_cast<std::uint64_t>(lead) <= size - front - kFrameOverhead) {
      const std::uint64_t next = front + static_cast<std::uint64_t>(lead) + kFrameOverhead;
      std::int32_t following = 0;
      if (next == size || FrameAt(stream, next, size, following)) {
        damaged.push_back({front, next});
        front = next;
        continue;
      }
    }
    break;
  }

  std::uint64_t cut = size;  // the file keeps its bytes below `cut`
  if (front < size) {
    // Backward from the end, down to where the forward walk stopped, the same
    // way with the trailing pairs.
    std::uint64_t back = size;
    std::uint64_t lastFrameEnd = size;  // end of the frame that starts at `back`
    while (back > front) {
      if (FrameEndingAt(stream, back, front, length)) {
        lastFrameEnd = back;
        back -= static_cast<std::uint64_t>(length) + kFrameOverhead;
        continue;
      }
      std::int32_t trail = 0;
      if (back - front >= kFrameOverhead && LengthPairAt(stream, back - 8, trail) &&
          static_cast<std::uint64_t>(trail) <= back - front - kFrameOverhead) {
        const std::uint64_t previous = back - static_cast<std::uint64_t>(trail) - kFrameOverhead;
        std::int32_t preceding = 0;
        if (previous == front || FrameEndingAt(stream, previous, front, preceding)) {
          damaged.push_back({previous, back});
          lastFrameEnd = back;
          back = previous;
          continue;
        }
      }
      break;
    }
    if (back == size) {
      // Nothing sound at the end: a torn tail.
      cut = front;
    } else if (back > front) {
      // Bytes between the two walks that no frame accounts for. Too few for
      // a frame of their own, they take the frame after them along.
      const std::uint64_t end = back - front >= kFrameOverhead ? back : lastFrameEnd;
      damaged.push_back({front, end});
    }
  }

  if (damaged.empty() && cut == size) return false;

  std::sort(damaged.begin(), damaged.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  std::vector<Segment> merged;
  for (const Segment& s : damaged) {
    if (s.start >= cut) continue;
    if (!merged.empty() && s.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(s);
    }
  }
  for (const Segment& s : merged) {
    const std::uint64_t end = std::min(s.end, cut);
    if (end - s.start < kFrameOverhead) continue;  // cannot happen: every piece is a frame or more
    WriteAt(stream, s.start, BuildFillerFrame(end - s.start));
  }
  if (cut < size) stream.Size(cut);
  stream.Flush();
  return true;
}

// --- operations ---

void XOBRA_CHistory::AddMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  if (!record) return;
  try {
    Ref<StorageFolder> folder = GetAccountFolder(record->m_header.m_account);
    Ref<StorageFile> file = folder->CreateFile(NameOf(record->m_header.m_contact), CreationCollisionOption::OpenIfExists);
    Ref<IRandomAccessStream> stream = file->Open(FileAccessMode::ReadWrite);
    if (!stream) return;

    XOBRA_CReaderWriter bytes;
    record->Write(bytes);
    if (bytes.GetWritePosition() > kMaxRecordBytes) return;
    const std::vector<std::uint8_t> frame = BuildFrame(bytes);

    // A tail torn by an earlier failure is cut off first, so that the new
    // frame follows a sound one.
    std::uint64_t end = stream->Size();
    std::int32_t length = 0;
    if (end > 0 && !FrameEndingAt(*stream, end, 0, length)) {
      MendFile(*stream);
      end = stream->Size();
    }
    WriteAt(*stream, end, frame);
    record->m_header.m_messageId = static_cast<std::int64_t>(end);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // The record is not stored.
  }
}

bool XOBRA_CHistory::GetMessages(std::int64_t startId, const XOBRA_CString& account, const XOBRA_CString& contact,
                                 int count, XOBRA_CHistoryMessagesList& list) {
  return ReadRecords(account, contact, count, list, false,
                     [startId](std::int64_t size, std::int64_t& position) {
                       // Nothing lies before the first record, nor at a
                       // position past the end.
                       if (startId == 0 || startId > size) return false;
                       position = startId > 0 ? startId : size;
                       return true;
                     });
}

bool XOBRA_CHistory::GetMessage(std::int64_t id, const XOBRA_CString& account, const XOBRA_CString& contact,
                                int count, XOBRA_CHistoryMessagesList& list) {
  return ReadRecords(account, contact, count, list, true, [id](std::int64_t, std::int64_t& position) {
    position = id < 0 ? 0 : id;
    return true;
  });
}

bool XOBRA_CHistory::ReadRecords(const XOBRA_CString& account, const XOBRA_CString& contact, int count,
                                 XOBRA_CHistoryMessagesList& list, bool forward,
                                 const std::function<bool(std::int64_t, std::int64_t&)>& start) {
  try {
    Ref<StorageFile> file = OpenHistoryFile(account, contact);
    if (!file) return true;
    Ref<IRandomAccessStream> stream = file->Open(FileAccessMode::Read);
    if (!stream) return true;

    std::int64_t position = 0;
    if (!start(static_cast<std::int64_t>(stream->Size()), position)) return true;

    bool mended = false;
    int read = 0;
    while (read < count &&
           (forward ? position < static_cast<std::int64_t>(stream->Size()) : position > 0)) {
      std::shared_ptr<XOBRA_CHistoryMessage> record;
      try {
        record = forward ? ReadNext(*stream, position) : ReadPrevious(*stream, position);
      } catch (const platform::Exception& e) {
        // One damaged frame: mend the file once and read on.
        if (!IsFrameCheckFailure(e) || mended) break;
        mended = true;
        Ref<IRandomAccessStream> writable = file->Open(FileAccessMode::ReadWrite);
        if (!writable || !MendFile(*writable)) break;
        writable = nullptr;
        stream = file->Open(FileAccessMode::Read);
        if (!forward) position = std::min(position, static_cast<std::int64_t>(stream->Size()));
        continue;
      }
      ++read;
      if (record) {
        record->m_header.m_account = account;
        record->m_header.m_contact = contact;
        list.push_front(record);
      }
    }
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // The records read so far stay in the list.
  }
  return true;
}


std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CHistory::ReadStoredAt(IRandomAccessStream& stream, std::int64_t id,
                                                                    std::int32_t& storedLength) {
  std::int64_t position = id;
  try {
    std::shared_ptr<XOBRA_CHistoryMessage> record = ReadNext(stream, position);
    storedLength = static_cast<std::int32_t>(position - id - static_cast<std::int64_t>(kFrameOverhead));
    return record;
  } catch (const platform::Exception& e) {
    if (IsFrameCheckFailure(e)) MendFile(stream);
    return nullptr;
  }
}

bool XOBRA_CHistory::UpdateMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  // A record that was never stored has no place to be written back to.
  if (!record || record->m_header.m_messageId < 0) return false;
  try {
    Ref<StorageFile> file = OpenHistoryFile(record->m_header.m_account, record->m_header.m_contact);
    if (!file) return false;
    Ref<IRandomAccessStream> stream = file->Open(FileAccessMode::ReadWrite);
    if (!stream) return false;

    const std::int64_t id = record->m_header.m_messageId;
    std::int32_t storedLength = 0;
    std::shared_ptr<XOBRA_CHistoryMessage> stored = ReadStoredAt(*stream, id, storedLength);
    if (!stored) return false;

    XOBRA_CReaderWriter storedBytes;
    stored->Write(storedBytes);
    XOBRA_CReaderWriter newBytes;
    record->Write(newBytes);
    if (storedBytes.GetWritePosition() != newBytes.GetWritePosition()) return false;
    return RewriteFrame(*stream, id, storedLength, newBytes);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

bool XOBRA_CHistory::SetStateByGuid(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                    const platform::Guid& operationGuid) {
  try {
    Ref<StorageFile> file = OpenHistoryFile(account, contact);
    if (!file) return false;
    Ref<IRandomAccessStream> stream = file->Open(FileAccessMode::ReadWrite);
    if (!stream) return false;

    // From the newest record back, with no page limit.
    std::int64_t position = static_cast<std::int64_t>(stream->Size());
    bool mended = false;
    while (position > 0) {
      const std::int64_t end = position;
      std::shared_ptr<XOBRA_CHistoryMessage> record;
      try {
        record = ReadPrevious(*stream, position);
      } catch (const platform::Exception& e) {
        if (!IsFrameCheckFailure(e) || mended || !MendFile(*stream)) return false;
        mended = true;
        position = std::min(end, static_cast<std::int64_t>(stream->Size()));
        continue;
      }
      if (!record || record->GetOperationGuid() != operationGuid) continue;
      if (!record->SetState(state)) return false;
      XOBRA_CReaderWriter bytes;
      record->Write(bytes);
      const auto storedLength = static_cast<std::int32_t>(end - position - static_cast<std::int64_t>(kFrameOverhead));
      return RewriteFrame(*stream, position, storedLength, bytes);
    }
    return false;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

bool XOBRA_CHistory::SetStateAt(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                std::int64_t id) {
  return ChangeInPlace(account, contact, id,
                       [state](XOBRA_CHistoryMessage& stored) { return stored.SetState(state); });
}

bool XOBRA_CHistory::UpdateAt(const XOBRA_CString& account, const XOBRA_CString& contact,
                              const Ref<GUI::CValueContainer>& values, std::int64_t id) {
  return ChangeInPlace(account, contact, id,
                       [&values](XOBRA_CHistoryMessage& stored) { return stored.UpdateFromContainer(values); });
}

bool XOBRA_CHistory::ChangeInPlace(const XOBRA_CString& account, const XOBRA_CString& contact, std::int64_t id,
                                   const std::function<bool(XOBRA_CHistoryMessage&)>& change) {
  // Id -1 is a record that was never stored: it must not reach record 0.
  if (id < 0) return false;
  try {
    Ref<StorageFile> file = OpenHistoryFile(account, contact);
    if (!file) return false;
    Ref<IRandomAccessStream> stream = file->Open(FileAccessMode::ReadWrite);
    if (!stream) return false;

    std::int32_t storedLength = 0;
    std::shared_ptr<XOBRA_CHistoryMessage> stored = ReadStoredAt(*stream, id, storedLength);
    if (!stored) return false;
    stored->m_header.m_account = account;
    stored->m_header.m_contact = contact;
    XOBRA_CReaderWriter before;
    stored->Write(before);
    if (!change(*stored)) return false;
    XOBRA_CReaderWriter after;
    stored->Write(after);
    if (before.GetWritePosition() != after.GetWritePosition()) return false;
    return RewriteFrame(*stream, id, storedLength, after);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

bool XOBRA_CHistory::DeleteConversation(const XOBRA_CString& account, const XOBRA_CString& contact) {
  bool fileFailed = false;
  bool deleted = false;
  try {
    if (Ref<StorageFile> file = OpenHistoryFile(account, contact)) {
      file->Delete(platform::storage::StorageDeleteOption::PermanentDelete);
      deleted = true;
    }
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    fileFailed = true;
  }
  try {
    GetPreviewFolder(account, contact)->Delete(platform::storage::StorageDeleteOption::PermanentDelete);
    deleted = true;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
  return deleted && !fileFailed;
}

bool XOBRA_CHistory::SavePreview(const XOBRA_CString& account, const XOBRA_CString& contact,
                                 const XOBRA_CString& name, const Ref<IRandomAccessStream>& source) {
  if (!source) return false;
  try {
    Ref<StorageFolder> folder = GetPreviewFolder(account, contact);
    Ref<StorageFile> file = folder->CreateFile(NameOf(name), CreationCollisionOption::OpenIfExists);
    Ref<IRandomAccessStream> target = file->Open(FileAccessMode::ReadWrite);
    if (!target) return false;

    const std::uint64_t size = source->Size();
    if (size > std::numeric_limits<std::uint32_t>::max()) return false;
    source->Seek(0);
    const std::vector<std::uint8_t> bytes =
        source->Read(static_cast<std::uint32_t>(size), platform::storage::InputStreamOptions::ReadAhead);

    auto writer = platform::make<platform::storage::DataWriter>();
    writer->WriteBytes(bytes);
    WriteAt(*target, 0, writer->DetachBuffer());
    // An earlier, longer preview under the same name leaves nothing behind.
    target->Size(bytes.size());
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

Ref<IRandomAccessStream> XOBRA_CHistory::OpenPreview(const XOBRA_CString& account, const XOBRA_CString& contact,
                                                     const XOBRA_CString& name) {
  try {
    Ref<StorageFolder> history = ExistingFolder(LocalFolder(), kHistoryFolderName);
    Ref<StorageFolder> accountFolder = ExistingFolder(history, NameOf(account));
    Ref<StorageFolder> previews = ExistingFolder(accountFolder, PreviewFolderNameOf(contact));
    Ref<StorageFile> file = ExistingFile(previews, NameOf(name));
    if (!file) return nullptr;
    return file->Open(FileAccessMode::Read);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}
