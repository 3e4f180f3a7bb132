#include "platform/storage/file_save_picker.h"

#include <fstream>
#include <mutex>
#include <new>

namespace platform::storage {

namespace {

std::mutex g_save_mutex;
std::shared_ptr<IFileSavePickerBackend> g_save_backend;

std::shared_ptr<IFileSavePickerBackend> SaveBackend() {
  std::lock_guard<std::mutex> lock(g_save_mutex);
  return g_save_backend;
}

// The chosen path as a file: an existing regular file as it is, a missing
// one created empty inside an existing folder; anything else is nothing.
Ref<StorageFile> ChosenFile(const std::filesystem::path& path) {
  if (!path.is_absolute() || !path.has_filename()) return nullptr;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    const auto parent = std::filesystem::symlink_status(path.parent_path(), ec);
    if (parent.type() != std::filesystem::file_type::directory) return nullptr;
    std::ofstream create(path, std::ios::binary | std::ios::app);
    if (!create) return nullptr;
  } else if (status.type() != std::filesystem::file_type::regular) {
    return nullptr;
  }
  return StorageFile::GetFileFromFsPath(path);
}

}  // namespace

void FileSavePicker::InsertFileTypeChoice(const String& key, std::vector<String> file_types) {
  for (auto& choice : request_.file_type_choices) {
    if (choice.first == key) {
      choice.second = std::move(file_types);
      return;
    }
  }
  request_.file_type_choices.emplace_back(key, std::move(file_types));
}

task<Ref<StorageFile>> FileSavePicker::PickSaveFileAsync() const {
  return create_task([request = request_]() -> Ref<StorageFile> {
    const std::shared_ptr<IFileSavePickerBackend> backend = SaveBackend();
    if (!backend) return nullptr;
    try {
      const std::optional<std::filesystem::path> path = backend->PickSaveFile(request);
      if (!path) return nullptr;
      return ChosenFile(*path);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // The chooser failed, or the chosen place cannot hold a file: a cancel.
      return nullptr;
    }
  });
}

void FileSavePicker::SetBackend(std::shared_ptr<IFileSavePickerBackend> backend) {
  std::lock_guard<std::mutex> lock(g_save_mutex);
  g_save_backend = std::move(backend);
}

}  // namespace platform::storage
