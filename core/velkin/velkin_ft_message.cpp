/*
 * Turns an engine offer event into a history record and a GUI notification. MakeHistoryRecord
 * builds the record from the copied event and keeps it in m_history; Report calls it first, so the
 * stored record and the one shown to the GUI are the same object, whichever of the two methods
 * runs first. Report then nests the record's keys in the message's container and passes that to
 * the root dispatcher.
 */
#include "core/velkin/velkin_ft_message.h"

#include <limits>

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/model_values.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/box.h"

XOBRA_IMFtMessage::XOBRA_IMFtMessage(const ft::TransferEvent& event)
    : XOBRA_CIMTextMessage(XOBRA_IMMessageIncoming), m_event(event) {}

XOBRA_IMFtMessage::~XOBRA_IMFtMessage() = default;

std::int32_t XOBRA_IMFtMessage::FileKindOf(const ft::FtFileList& files) {
  // The name is looked at only for exactly one file: an empty list and a list of several images
  // both give XOBRA_SharedFileOther.
  if (files.size() != 1) return XOBRA_SharedFileOther;
  const XOBRA_CPathParts parts(files.front().name);
  if (XOBRA_IsImageFile(parts)) return XOBRA_SharedFileImage;
  if (XOBRA_IsMediaFile(parts)) return XOBRA_SharedFileVideo;
  return XOBRA_SharedFileOther;
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_IMFtMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  if (m_history) return m_history;
  auto record = std::make_shared<XOBRA_CHistoryMessageFileTransfer>();
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeFileTransfer, m_contactLogin);
  record->m_operationGuid = m_event.sessionId;
  record->m_uploadType = FileKindOf(m_event.files);
  std::uint64_t total = 0;
  for (const ft::FtFileEntry& file : m_event.files) {
    // The stored size is signed: a size past its range is kept at its
    // largest value instead of turning negative.
    const std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t size = static_cast<std::int64_t>(file.size > max ? max : file.size);
    record->m_files.push_back({file.name, size});
    // The sum stops at max instead of wrapping. The subtraction cannot go below zero, since size
    // is already at most max: with total = max - 5 and size = 10, max - 5 > max - 10 holds and
    // total becomes max.
    total = total > max - static_cast<std::uint64_t>(size) ? max : total + static_cast<std::uint64_t>(size);
  }
  record->m_fileSize = static_cast<std::int64_t>(total);
  m_history = record;
  return record;
}

std::int32_t XOBRA_IMFtMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  // A sink that is not an IIMRootDispatcher ends here like a null one, before any record is made.
  auto* dispatcher = dynamic_cast<IIMRootDispatcher*>(rootDispatcher);
  if (dispatcher == nullptr || session == nullptr) return 0;
  const std::shared_ptr<XOBRA_CHistoryMessage> record = MakeHistoryRecord(session);
  if (!record) return 0;
  auto transferData = platform::make<GUI::CValueContainer>();
  record->WriteToContainer(transferData);
  const ContainerRef& container = EnsureContainer();
  container->SetValue(u"contact_login", xobra_model::BoxText(m_contactLogin));
  container->SetValue(u"time", platform::box(m_time));
  container->SetValue(u"contact_file_transfer_data", xobra_model::AsValue(transferData));
  dispatcher->OnFileTransfer(container);
  return 1;
}
