// FileSavePicker: lets the user choose where to save one file. As with the
// folder picker, the choosing is done by a process-wide backend: the
// desktop's file chooser where the program installs one (SetBackend), a
// scripted backend in tests. Without a backend every pick ends with no
// file, as a cancel does.
//
// Contract: PickSaveFileAsync runs the backend on the thread pool with the
// start location, the choices (each a key and its file types, in the order
// they were added) and the suggested name, and completes with the chosen
// file, or null when the user cancelled. The chosen file is created empty
// when it does not exist yet (in an existing folder); an existing regular
// file is answered as it is (saving over it is the user's choice). A
// backend that fails (throws), a relative path, a path whose folder is
// missing, or a path naming a folder or a symbolic link counts as a cancel.
// Threading: a picker object belongs to one thread; the backend is called
// on a pool thread, one pick at a time per picker.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/string.h"
#include "platform/storage/folder_picker.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/task.h"

namespace platform::storage {

// What a save backend is asked.
struct FileSavePickRequest {
  PickerLocationId start_location = PickerLocationId::Unspecified;
  // (key, file types such as ".jpg"), in insertion order.
  std::vector<std::pair<String, std::vector<String>>> file_type_choices;
  String suggested_file_name;
};

class IFileSavePickerBackend {
 public:
  virtual ~IFileSavePickerBackend() = default;
  // The chosen file's absolute path, or nothing when the user cancelled.
  // May throw: the pick then counts as cancelled.
  virtual std::optional<std::filesystem::path> PickSaveFile(const FileSavePickRequest& request) = 0;
};

class FileSavePicker {
 public:
  PickerLocationId SuggestedStartLocation() const { return request_.start_location; }
  void SuggestedStartLocation(PickerLocationId value) { request_.start_location = value; }
  String SuggestedFileName() const { return request_.suggested_file_name; }
  void SuggestedFileName(String value) { request_.suggested_file_name = std::move(value); }
  // Adds a choice, or replaces the file types of the choice with that key.
  void InsertFileTypeChoice(const String& key, std::vector<String> file_types);
  const std::vector<std::pair<String, std::vector<String>>>& FileTypeChoices() const {
    return request_.file_type_choices;
  }

  task<Ref<StorageFile>> PickSaveFileAsync() const;

  // Replaces the backend for the whole process (null: no backend).
  static void SetBackend(std::shared_ptr<IFileSavePickerBackend> backend);

 private:
  FileSavePickRequest request_;
};

}  // namespace platform::storage
