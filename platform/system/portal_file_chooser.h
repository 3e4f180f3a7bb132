// The desktop's file chooser over the session bus: the portal service
// "org.freedesktop.portal.Desktop" and its FileChooser interface. One pick
// opens a connection of its own, asks OpenFile (a file, or a folder with
// "directory") or SaveFile ("current_name" and the filters), and waits for
// the Response signal of the request object the call answered.
//
// Response 0 is a choice: its "uris" are file:// URIs, turned into paths
// (any other URI is refused, and the pick is a cancel). 1 is a cancel; any
// other answer, a portal that is not on the bus, a call that fails or times
// out, a portal that leaves the bus while its dialog is open and a broken
// connection all count as a cancel. A missing portal answers at once (the
// bus says the name has no owner) and the call itself is bounded by
// `call_timeout`; only the user's dialog may take as long as it takes.
//
// PortalFileChooser serves the folder picker, the save picker and the
// file-open picker through their backend interfaces;
// InstallPortalFileChooser sets it for all three.
// Threading: picks run on the caller's thread (the pickers call from the
// thread pool); one object may serve several picks at once, each with its
// own connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/storage/file_save_picker.h"
#include "platform/storage/folder_picker.h"
#include "platform/storage/system_pickers.h"

namespace platform::system {

// The path of a "file://" URI (percent escapes decoded, host empty or
// "localhost"); nothing for any other URI, a relative path or a NUL byte.
std::optional<std::filesystem::path> PathOfFileUri(std::string_view uri);

// One question to the file chooser.
struct PortalChooserRequest {
  enum class Kind { OpenFile, OpenFolder, SaveFile };
  struct Filter {
    std::string name;
    std::vector<std::string> globs;  // "*.jpg"
  };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::vector<Filter> filters;
  std::string current_name;  // SaveFile only
};

class PortalFileChooser : public storage::IFolderPickerBackend,
                          public storage::IFileSavePickerBackend,
                          public storage::pickers::IFileOpenPickerBackend {
 public:
  struct Options {
    std::string bus_address;  // empty: the user's session bus
    std::chrono::milliseconds call_timeout{10000};
  };
  explicit PortalFileChooser(Options options) : options_(std::move(options)) {}
  PortalFileChooser() : PortalFileChooser(Options{}) {}

  std::optional<std::filesystem::path> PickFolder(const storage::FolderPickRequest& request) override;
  std::optional<std::filesystem::path> PickSaveFile(const storage::FileSavePickRequest& request) override;
  std::optional<std::filesystem::path> PickOpenFile(const std::vector<String>& file_type_filter) override;

  // The chosen path, or nothing (a cancel, or anything that counts as one).
  std::optional<std::filesystem::path> Pick(const PortalChooserRequest& request) const;

  // What a pick is asked for each picker (exposed for the tests).
  static PortalChooserRequest FolderRequest(const storage::FolderPickRequest& request);
  static PortalChooserRequest SaveRequest(const storage::FileSavePickRequest& request);
  static PortalChooserRequest OpenRequest(const std::vector<String>& file_type_filter);

 private:
  Options options_;
};

// Makes the desktop's file chooser the backend of the folder, save and
// file-open pickers for the whole process.
void InstallPortalFileChooser(PortalFileChooser::Options options = {});

}  // namespace platform::system
