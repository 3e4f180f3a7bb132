/*
 * Holds the decisions behind the file rows as functions without state of their own: splitting
 * paths and names, choosing what a row starts by itself, moving between file states and reading a
 * peer's file list. Stored numbers and received lists are checked before use, and unusable values
 * become a failed state or are skipped.
 */
#include "GUI/files/file_row_rules.h"

#include <limits>
#include <string>
#include <vector>

#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/storage/safe_name.h"

namespace GUI::file_rows {

using platform::String;

// Both slash kinds separate. "docs/a.txt" gives the name "a.txt" and the whole path as second
// part; "/a.txt" has only separators before the name, so its second part stays empty.
UploadPathParts SplitUploadPath(std::u16string_view path) {
  const std::size_t cut = path.find_last_of(u"/\\");
  if (cut == std::u16string_view::npos) return {String(path), String()};
  // A folder part is a non-empty part before the name.
  const std::u16string_view folders = path.substr(0, cut);
  const bool has_folder = folders.find_first_not_of(u"/\\") != std::u16string_view::npos;
  return {String(path.substr(cut + 1)), has_folder ? String(path) : String()};
}

// Only a name with exactly one dot is split: "Photo.JPG" gives "jpg", ".jpg" and "Photo".
// "a.tar.gz" keeps its full name with an empty extension and "." as the type.
SaveChoice SaveChoiceFor(std::u16string_view file_name) {
  const std::size_t dot = file_name.find(u'.');
  if (dot == std::u16string_view::npos || file_name.find(u'.', dot + 1) != std::u16string_view::npos) {
    return {String(), String(u"."), String(file_name)};
  }
  std::u16string extension(file_name.substr(dot + 1));
  for (char16_t& c : extension) {
    // Lowers ASCII letters only; other characters stay as they are.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return {String(extension), String(u"." + extension), String(file_name.substr(0, dot))};
}

String SafeTargetName(std::u16string_view name) { return platform::storage::EscapeFileName(name); }

String ContactFolderName(std::u16string_view login) {
  // Dots are replaced before escaping, so "anna.k" goes to EscapeFileName as "anna_k".
  std::u16string name(login);
  for (char16_t& c : name) {
    if (c == u'.') c = u'_';
  }
  return platform::storage::EscapeFileName(name);
}

std::int32_t StateOnRead(std::int64_t stored) {
  // A transfer stored as in progress is read back as failed.
  if (stored == kInProgress) return kFailed;
  // The range is checked before the cast, so a large stored value can't wrap into a valid state.
  if (stored < std::numeric_limits<std::int32_t>::min() || stored > std::numeric_limits<std::int32_t>::max()) {
    return kFailed;
  }
  return static_cast<std::int32_t>(stored);
}

AutoStart AutoStartFor(std::int64_t stored_state, bool inbound, bool has_name_or_size, bool file_info_asked,
                       bool download_now) {
  if (stored_state != kWaiting && stored_state != kInProgress) return AutoStart::Nothing;
  // Without a name or size the file info comes first, even when download_now is set, and is
  // requested only if not already asked for.
  if (!has_name_or_size) return file_info_asked ? AutoStart::Nothing : AutoStart::RequestFileInfo;
  if (!download_now) return AutoStart::Nothing;
  return inbound ? AutoStart::Download : AutoStart::Upload;
}

StateChange NextState(std::int32_t old_state, std::int32_t new_state) {
  StateChange change;
  change.stored = new_state;
  // Only completion straight from in progress is stored as finished and fades; completion from
  // another state is stored unchanged and just resets the progress.
  if (new_state == kCompleted && old_state == kInProgress) {
    change.stored = kFinished;
    change.fade = true;
    change.reset_progress = true;
  } else if (new_state == kWaiting || new_state == kCompleted || new_state == kFailed || new_state == kFinished) {
    change.reset_progress = true;
  }
  return change;
}

namespace {

// The items of a list in order (null items included).
std::vector<platform::Ref<platform::Object>> ItemsOf(GUI::CObjectsCustomList& list) {
  std::vector<platform::Ref<platform::Object>> items;
  const std::uint32_t count = list.GetCount();
  items.reserve(count);
  // First has to precede Next, which continues from it.
  for (std::uint32_t i = 0; i < count; ++i) items.push_back(i == 0 ? list.First() : list.Next());
  return items;
}

}  // namespace

// Nullopt means the value is no list; an empty list is a valid result with its own flag. Pairs
// ("a.txt", 10) and ("b.txt", 20) give the names "a.txt; b.txt", size 30 and count 2.
std::optional<PeerFileList> ReadPeerFileList(const platform::Ref<platform::Object>& value) {
  auto list = platform::as<GUI::CObjectsCustomList>(value);
  if (!list) return std::nullopt;
  PeerFileList result;
  const auto entries = ItemsOf(*list);
  if (entries.empty()) {
    result.empty = true;
    return result;
  }
  std::u16string names;
  for (const auto& entry : entries) {
    auto pair = platform::as<GUI::CObjectsCustomList>(entry);
    // A malformed entry is skipped alone, and the rest still count.
    if (!pair || pair->GetCount() != 2) continue;
    const auto parts = ItemsOf(*pair);
    auto name = platform::try_unbox<String>(parts[0]);
    auto size = platform::try_unbox<std::int64_t>(parts[1]);
    if (!name || !size || *size < 0) continue;
    if (!names.empty()) names += u"; ";
    names += name->View();
    // The sum stops at the largest int64. Comparing with the remaining room avoids the overflow
    // that adding first would cause.
    result.size = *size > std::numeric_limits<std::int64_t>::max() - result.size
                      ? std::numeric_limits<std::int64_t>::max()
                      : result.size + *size;
    ++result.count;
  }
  result.names = String(std::move(names));
  return result;
}

}  // namespace GUI::file_rows
