// FolderPicker: lets the user choose one folder. The picking itself is done
// by a process-wide backend: the desktop's file chooser where the program
// installs one (SetBackend), a scripted backend in tests. Without a backend
// every pick ends with no folder, as a cancel does.
//
// Contract: PickSingleFolderAsync runs the backend on the thread pool and
// completes with the chosen folder, or null when the user cancelled. A
// backend that fails (throws, or names something that is not an existing
// folder) counts as a cancel: the task still completes with null.
// Threading: a picker object belongs to one thread; the backend is called
// on a pool thread, one pick at a time per picker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/string.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/task.h"

namespace platform::storage {

enum class PickerLocationId : std::int32_t {
  DocumentsLibrary = 0,
  ComputerFolder = 1,
  Desktop = 2,
  Downloads = 3,
  HomeGroup = 4,
  MusicLibrary = 5,
  PicturesLibrary = 6,
  VideosLibrary = 7,
  Objects3D = 8,
  Unspecified = 9,
};

// What a backend is asked.
struct FolderPickRequest {
  PickerLocationId start_location = PickerLocationId::Unspecified;
  std::vector<String> file_type_filter;
};

class IFolderPickerBackend {
 public:
  virtual ~IFolderPickerBackend() = default;
  // The chosen folder's absolute path, or nothing when the user cancelled.
  // May throw: the pick then counts as cancelled.
  virtual std::optional<std::filesystem::path> PickFolder(const FolderPickRequest& request) = 0;
};

class FolderPicker {
 public:
  PickerLocationId SuggestedStartLocation() const { return request_.start_location; }
  void SuggestedStartLocation(PickerLocationId value) { request_.start_location = value; }
  std::vector<String>& FileTypeFilter() { return request_.file_type_filter; }
  const std::vector<String>& FileTypeFilter() const { return request_.file_type_filter; }

  task<Ref<StorageFolder>> PickSingleFolderAsync() const;

  // Replaces the backend for the whole process (null: no backend).
  static void SetBackend(std::shared_ptr<IFolderPickerBackend> backend);

 private:
  FolderPickRequest request_;
};

}  // namespace platform::storage
