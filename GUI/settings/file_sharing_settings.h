// GUI::FileSharingSettings: what happens to files other users send (when one
// is saved without asking, whether the user is asked where, and into which
// folder). The download folder is kept as a token of the future-access list
// (FileSharingFolder), a path to show (FileSharingFolderPath) and the folder
// object of this process, fetched through the token when first needed.
// Setters raise Changed (null sender, null arguments) without comparing
// values; the settings object answers by posting the four keys. UI thread
// only; fetches run on the thread pool and come back to the UI thread
// through a weak reference.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/task.h"

namespace GUI {

namespace FileSharingKeys {
inline constexpr const char16_t* kSaveType = u"FileSharingSaveType";
inline constexpr const char16_t* kFolderPath = u"FileSharingFolderPath";
inline constexpr const char16_t* kFolder = u"FileSharingFolder";
inline constexpr const char16_t* kAskWhereToSave = u"FileSharingAskWhereToSave";
}  // namespace FileSharingKeys

class FileSharingSettings : public platform::Object {
 public:
  using Container = platform::Ref<CValueContainer>;
  using Folder = platform::Ref<platform::storage::StorageFolder>;

  FileSharingSettings() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.FileSharingSettings"; }

  // 0 never, 1 with internet access, 2 with internet access without cost limits.
  std::int32_t FileSharingSaveType() const { return save_type_; }
  void FileSharingSaveType(std::int32_t value);
  platform::String FileSharingFolderPath() const { return folder_path_; }
  void FileSharingFolderPath(const platform::String& value);
  // The folder's token in the future-access list; empty until a pick.
  platform::String FileSharingFolder() const { return folder_token_; }
  // The cached folder, or null; with a token and no folder, starts fetching
  // it (one fetch at a time) and answers null at once.
  Folder StorageFolder();
  // A folder the user picked: cached, its path kept, and filed in the
  // future-access list (a new token, the oldest entry evicted from a full
  // list; or the kept token's entry replaced); then Changed. Null: nothing.
  void StorageFolder(const Folder& folder);
  // The download folder, or null when none was picked or it cannot be had.
  platform::task<Folder> GetStorageFolderAsync();
  // Always false; setting it has no effect.
  bool ShowFile() const { return false; }
  void ShowFile(bool) {}
  bool FileSharingAskWhereToSave() const { return ask_where_to_save_; }
  void FileSharingAskWhereToSave(bool value);
  // Whether a file that has just arrived may be saved without asking.
  bool IsAutoDownloadAllowed() const;

  TypedEvent<platform::Ref<platform::Object>> Changed;

  // The four keys with null values, for the start-up request.
  static void AddRequestKeys(const Container& container);
  // Takes each of the four keys that holds a value of its kind; raises nothing.
  void ReadFrom(const Container& container);

  // The display path of a folder: its path, or the last component ("/" or
  // "\" separated) of its name when the path is empty.
  static platform::String DisplayPathOf(const platform::storage::StorageFolder& folder);

 private:
  // The fetch of the token's folder in flight, started when none is.
  platform::task<Folder> Resolve();
  void RaiseChanged();

  std::int32_t save_type_ = 2;
  platform::String folder_path_ = u"Downloads";
  platform::String folder_token_;
  bool ask_where_to_save_ = false;
  Folder folder_;
  bool resolving_ = false;
  platform::task<Folder> resolution_;
};

}  // namespace GUI
