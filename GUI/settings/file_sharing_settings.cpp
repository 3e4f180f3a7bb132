// The file-sharing settings: the download folder behind its future-access
// token, and when an incoming file may be saved without asking.
#include "GUI/settings/file_sharing_settings.h"

#include <new>

#include "platform/core/box.h"
#include "platform/net/network_information.h"
#include "platform/storage/future_access_list.h"

namespace GUI {

using platform::storage::StorageApplicationPermissions;

// Sender and arguments are both null, so handlers have to read the new state from the settings
// object they know.
void FileSharingSettings::RaiseChanged() { Changed.invoke(nullptr, nullptr); }

// Raises Changed even when the value is the same as before, as the other setters do; a handler
// that writes back unconditionally would call itself without end.
void FileSharingSettings::FileSharingSaveType(std::int32_t value) {
  save_type_ = value;
  RaiseChanged();
}

// Changes the shown text only; the folder object and its token stay as they are.
void FileSharingSettings::FileSharingFolderPath(const platform::String& value) {
  folder_path_ = value;
  RaiseChanged();
}

void FileSharingSettings::FileSharingAskWhereToSave(bool value) {
  ask_where_to_save_ = value;
  RaiseChanged();
}

platform::String FileSharingSettings::DisplayPathOf(const platform::storage::StorageFolder& folder) {
  platform::String path = folder.Path();
  if (!path.IsEmpty()) return path;
  const std::u16string_view name = folder.Name().View();
  // Used when the folder has no path: keeps what follows the last slash or backslash. For
  // "a/b\Docs" the cut is at index 3, so the 4 characters from index 4, "Docs", remain.
  const auto cut = name.find_last_of(u"/\\");
  return cut == std::u16string_view::npos ? platform::String(name.data(), name.size())
                                          : platform::String(name.data() + cut + 1, name.size() - cut - 1);
}

void FileSharingSettings::StorageFolder(const Folder& folder) {
  if (!folder) return;
  folder_ = folder;
  folder_path_ = DisplayPathOf(*folder);
  auto list = StorageApplicationPermissions::FutureAccessList();
  if (folder_token_.IsEmpty()) {
    // Add needs a free place, so a full list gives up its first entry, whichever folder that
    // belongs to.
    if (list->Size() >= list->MaximumItemsAllowed()) {
      const auto entries = list->Entries();
      if (!entries.empty()) list->Remove(entries.front().Token);
    }
    folder_token_ = list->Add(folder, folder_path_);
  } else {
    // Reusing the token keeps a copy saved elsewhere valid, since it now leads to the new folder.
    list->AddOrReplace(folder_token_, folder);
  }
  RaiseChanged();
}

platform::task<FileSharingSettings::Folder> FileSharingSettings::Resolve() {
  // Callers that arrive during a fetch share its task, so one fetch runs at a time.
  if (resolving_) return resolution_;
  resolving_ = true;
  const platform::String token = folder_token_;
  const platform::WeakRef<FileSharingSettings> weak(this);
  resolution_ = platform::create_task([token]() -> Folder {
                  try {
                    return StorageApplicationPermissions::FutureAccessList()->GetFolder(token);
                  } catch (const std::bad_alloc&) {
                    throw;
                  } catch (...) {
                    return nullptr;  // gone, or no longer in the list: a later read tries again
                  }
                }).then([weak](Folder folder) -> Folder {
    const platform::Ref<FileSharingSettings> self = weak.Resolve();
    if (!self) return folder;
    // Cleared before the result is looked at, so a failed fetch does not block the next attempt.
    self->resolving_ = false;
    // A folder picked while the fetch ran wins over the fetched one.
    if (self->folder_) return self->folder_;
    // Goes through the setter, which refreshes the path and raises Changed; that tells a caller
    // who got null from the getter to read again.
    if (folder) self->StorageFolder(folder);
    return folder;
  });
  return resolution_;
}

// Does not wait: with only a token at hand it starts the fetch and returns null for now. The
// discarded task still runs to its end.
FileSharingSettings::Folder FileSharingSettings::StorageFolder() {
  if (folder_) return folder_;
  if (!folder_token_.IsEmpty()) static_cast<void>(Resolve());
  return nullptr;
}

platform::task<FileSharingSettings::Folder> FileSharingSettings::GetStorageFolderAsync() {
  // A known folder, or null when there is no token either, comes back as a finished task without
  // touching the list.
  if (folder_ || folder_token_.IsEmpty()) return platform::task_from_result<Folder>(folder_);
  return Resolve();
}

bool FileSharingSettings::IsAutoDownloadAllowed() const {
  using platform::net::NetworkConnectivityLevel;
  using platform::net::NetworkCostType;
  if (ask_where_to_save_) return false;
  if (save_type_ != 1 && save_type_ != 2) return false;
  const auto profile = platform::net::NetworkInformation::GetInternetConnectionProfile();
  if (!profile || profile->GetNetworkConnectivityLevel() != NetworkConnectivityLevel::InternetAccess) return false;
  // Type 1 accepts any connection with internet access, type 2 only one of unrestricted cost. On a
  // metered line, 1 therefore allows the download and 2 does not.
  return save_type_ == 1 || profile->GetConnectionCost() == NetworkCostType::Unrestricted;
}

void FileSharingSettings::AddRequestKeys(const Container& container) {
  if (!container) return;
  for (const char16_t* key : {FileSharingKeys::kSaveType, FileSharingKeys::kFolderPath, FileSharingKeys::kFolder,
                              FileSharingKeys::kAskWhereToSave}) {
    // Enters each key with a null value, so the container names the four settings without carrying
    // values for them.
    container->SetValue(key, nullptr);
  }
}

// A value that does not unbox to the expected type leaves its field as it was, so a partial answer
// is fine. The fields are written directly, without raising Changed.
void FileSharingSettings::ReadFrom(const Container& container) {
  if (!container) return;
  if (auto v = platform::try_unbox<std::int32_t>(container->GetValue(FileSharingKeys::kSaveType))) save_type_ = *v;
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(FileSharingKeys::kFolderPath))) {
    folder_path_ = *v;
  }
  if (auto v = platform::try_unbox<platform::String>(container->GetValue(FileSharingKeys::kFolder))) {
    folder_token_ = *v;
  }
  if (auto v = platform::try_unbox<bool>(container->GetValue(FileSharingKeys::kAskWhereToSave))) {
    ask_where_to_save_ = *v;
  }
}

}  // namespace GUI
