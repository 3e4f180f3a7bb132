// The rules the chat's file rows follow, kept apart from the rows so that
// each can be checked on its own:
//
// - SplitUploadPath: a stored upload path split at '/' and '\': the name is
//   the last part; the path is kept only when a folder part comes before
//   the name.
// - SaveChoiceFor: the save picker's one choice for a file name. A name
//   that splits at '.' into exactly two parts gives the extension in lower
//   case (ASCII) as key, "." + that as file type and the base as suggested
//   name; any other name gives the empty key, the type "." and the whole
//   name.
// - SafeTargetName: a name from a peer or a record as one harmless file-name
//   component (EscapeFileName), so "../x", "a/b" and ".." stay inside the
//   target folder.
// - ContactFolderName: the folder a contact's files land in inside
//   Downloads: the login with every '.' turned into '_', then made safe.
// - StateOnRead: the stored state as the row keeps it: a transfer stored
//   while running (1) is failed (3); a value outside 32 bits is failed too.
// - AutoStartFor: what a row read from a record starts by itself. Only
//   records stored as waiting (0) or while running (1) start; one stored as
//   failed or cancelled (3) waits for the user. A record without name and
//   size asks for the file's description (at most once per row: the row
//   passes whether it asked already); otherwise, when the settings allow a
//   download now, an inbound row downloads and an outbound row uploads.
// - NextState: the row's transfer state machine (see the function).
// - ReadPeerFileList: the file list of a peer transfer's record (a list of
//   [name, size] lists): the names joined with "; ", the sizes added (a sum
//   past 64 bits stays at the largest value), the entries counted. An entry
//   that is not a list of exactly a text and a non-negative 64-bit integer is
//   skipped and not counted. Nothing when the value is not a list; `empty`
//   when the list has no entry (the reading of the record stops there).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI::file_rows {

// The row's transfer states.
inline constexpr std::int32_t kWaiting = 0;
inline constexpr std::int32_t kInProgress = 1;
inline constexpr std::int32_t kCompleted = 2;
inline constexpr std::int32_t kFailed = 3;
inline constexpr std::int32_t kFinished = 4;

struct UploadPathParts {
  platform::String name;
  platform::String path;  // empty unless the path has a folder part
};
UploadPathParts SplitUploadPath(std::u16string_view path);

struct SaveChoice {
  platform::String key;
  platform::String file_type;
  platform::String suggested_name;
};
SaveChoice SaveChoiceFor(std::u16string_view file_name);

platform::String SafeTargetName(std::u16string_view name);
platform::String ContactFolderName(std::u16string_view login);

std::int32_t StateOnRead(std::int64_t stored);

enum class AutoStart { Nothing, RequestFileInfo, Download, Upload };
AutoStart AutoStartFor(std::int64_t stored_state, bool inbound, bool has_name_or_size, bool file_info_asked,
                       bool download_now);

// One SetState: `stored` is what the row keeps afterwards, `fade` whether
// the completion fade starts (2 after 1; the row keeps 4 at once and the
// fade's end sets 4 again), `reset_progress` whether the progress goes back
// to 0 without a notice (0, 2, 3, 4; not for 1 or unknown values).
struct StateChange {
  std::int32_t stored = kWaiting;
  bool fade = false;
  bool reset_progress = false;
};
StateChange NextState(std::int32_t old_state, std::int32_t new_state);

struct PeerFileList {
  platform::String names;
  std::int64_t size = 0;
  std::int32_t count = 0;
  bool empty = false;
};
std::optional<PeerFileList> ReadPeerFileList(const platform::Ref<platform::Object>& value);

}  // namespace GUI::file_rows
