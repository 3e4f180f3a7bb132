/*
 * Builds the two settings containers once, together with the process-wide instance, and wraps the
 * data root's path functions in a new StorageFolder for each call.
 */
#include "platform/storage/application_data.h"

#include "platform/storage/data_root.h"

namespace platform::storage {

ApplicationData::ApplicationData()
    : local_(make<ApplicationDataContainer>(ApplicationDataLocality::Local)),
      roaming_(make<ApplicationDataContainer>(ApplicationDataLocality::Roaming)) {}

Ref<ApplicationData> ApplicationData::Current() {
  // A function-local static: concurrent first calls wait for the one construction.
  static Ref<ApplicationData> current = make<ApplicationData>();
  return current;
}

Ref<StorageFolder> ApplicationData::LocalFolder() const { return make<StorageFolder>(LocalFolderPath()); }
Ref<StorageFolder> ApplicationData::RoamingFolder() const { return make<StorageFolder>(RoamingFolderPath()); }
Ref<StorageFolder> ApplicationData::TemporaryFolder() const { return make<StorageFolder>(TemporaryFolderPath()); }

}  // namespace platform::storage
