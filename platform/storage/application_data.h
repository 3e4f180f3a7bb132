// The application's data: its local, roaming and temporary folders (below the
// data root, see data_root.h) and its local and roaming settings containers.
// Folders are resolved on each call, so a changed data root takes effect at
// once.
#pragma once

#include "platform/core/object.h"
#include "platform/storage/settings_container.h"
#include "platform/storage/storage_folder.h"

namespace platform::storage {

class ApplicationData final : public Object {
 public:
  // The one instance of the process.
  static Ref<ApplicationData> Current();

  Ref<StorageFolder> LocalFolder() const;
  Ref<StorageFolder> RoamingFolder() const;
  Ref<StorageFolder> TemporaryFolder() const;
  Ref<ApplicationDataContainer> LocalSettings() const { return local_; }
  Ref<ApplicationDataContainer> RoamingSettings() const { return roaming_; }

  String GetRuntimeClassName() const override { return String(u"Windows.Storage.ApplicationData"); }

  ApplicationData();

 private:
  Ref<ApplicationDataContainer> local_;
  Ref<ApplicationDataContainer> roaming_;
};

}  // namespace platform::storage
