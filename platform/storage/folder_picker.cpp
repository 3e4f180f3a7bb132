/*
 * Runs a folder pick as a task against one process-wide backend. Each pick works on its own copy
 * of the request and of the backend pointer, so later changes to the picker or a SetBackend call
 * leave a running pick alone.
 */
#include "platform/storage/folder_picker.h"

#include <mutex>
#include <new>

namespace platform::storage {

namespace {

std::mutex g_mutex;
std::shared_ptr<IFolderPickerBackend> g_backend;

std::shared_ptr<IFolderPickerBackend> Backend() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_backend;
}

}  // namespace

task<Ref<StorageFolder>> FolderPicker::PickSingleFolderAsync() const {
  return create_task([request = request_]() -> Ref<StorageFolder> {
    // The lock is released before the backend runs, so a long pick does not block SetBackend.
    const std::shared_ptr<IFolderPickerBackend> backend = Backend();
    if (!backend) return nullptr;
    try {
      const std::optional<std::filesystem::path> path = backend->PickFolder(request);
      if (!path || !path->is_absolute()) return nullptr;
      return StorageFolder::GetFolderFromFsPath(*path);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // The chooser failed, or the chosen folder is gone: a cancel.
      return nullptr;
    }
  });
}

void FolderPicker::SetBackend(std::shared_ptr<IFolderPickerBackend> backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_backend = std::move(backend);
}

}  // namespace platform::storage
