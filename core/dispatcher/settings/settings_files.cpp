// The record files of the settings store: one compressed TLV record tree per
// file below the local folder.
#include <exception>
#include <new>
#include <filesystem>
#include <optional>

#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_compression.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/application_data.h"
#include "platform/storage/file_io.h"
#include "platform/storage/safe_name.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

namespace {

// A path whose last unit is a separator names no file.
bool EndsInSeparator(const XOBRA_CString& path) {
  // The empty path answers false here, as back() needs at least one unit; both callers reject it
  // afterwards through the empty name.
  const std::u16string_view text = path.View();
  return !text.empty() && (text.back() == u'/' || text.back() == u'\\');
}

}  // namespace

// The name is checked before the folder walk, so a bad name creates nothing on disk. Folders made
// during the walk stay even when a later step answers false.
bool XOBRA_CSettings::SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
  try {
    if (EndsInSeparator(path)) return false;
    XOBRA_CPathParts parts(path);
    if (parts.m_name.IsEmpty()) return false;
    const platform::String name = parts.m_name.ToPlatformString();
    if (!platform::storage::IsValidFileName(name.View())) return false;

    platform::Ref<platform::storage::StorageFolder> folder =
        platform::storage::ApplicationData::Current()->LocalFolder();
    for (const XOBRA_CString& component : parts.m_folders) {
      // Each result is the parent of the next component: for the folders a and b, b is opened or
      // created inside a. OpenIfExists lets later saves reuse the same folders.
      folder = folder->CreateFolder(component.ToPlatformString(),
                                    platform::storage::CreationCollisionOption::OpenIfExists);
      if (!folder) return false;
    }

    // Compress before touching the file: nothing to write keeps the file.
    std::optional<XOBRA_ByteArray> bytes = XOBRA_CompressTLV(record);
    // A null record also ends here, since XOBRA_CompressTLV answers nothing for it. Compressing
    // consumes the record's content, so a caller cannot save the same record again after a failed
    // write.
    if (!bytes || bytes->empty()) return false;

    auto file = platform::make<platform::storage::StorageFile>(folder->FsPath() /
                                                               std::filesystem::path(name.ToUtf8()));
    platform::storage::FileIO::WriteBytes(file, *bytes);
    return true;
  } catch (const std::bad_alloc&) {
    // This handler must precede the next one: bad_alloc derives from std::exception and would
    // otherwise turn into a plain false.
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}

bool XOBRA_CSettings::LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return false;
  try {
    if (EndsInSeparator(path)) return false;
    XOBRA_CPathParts parts(path);
    if (parts.m_name.IsEmpty()) return false;

    platform::Ref<platform::storage::StorageFolder> folder =
        platform::storage::ApplicationData::Current()->LocalFolder();
    for (const XOBRA_CString& component : parts.m_folders) {
      // Unlike saving, loading only looks folders up, so a failed load leaves no new ones behind.
      folder = folder->GetFolder(component.ToPlatformString());
      if (!folder) return false;
    }
    platform::Ref<platform::storage::StorageFile> file = folder->GetFile(parts.m_name.ToPlatformString());
    if (!file) return false;
    const XOBRA_ByteArray bytes = platform::storage::FileIO::ReadBuffer(file);
    // The default limit applies: 64 << 20, or 67108864 decompressed bytes. An empty file gives an
    // empty array, which is refused as false.
    return XOBRA_DecompressTLV(bytes, record);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return false;
  }
}
