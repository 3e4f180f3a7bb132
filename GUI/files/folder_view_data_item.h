// GUI::CFolderViewDataItem: one file row of the folder viewer. This part
// holds the row's texts FileName, FileSize and FileExtension, which only
// store (no change notices); the folder viewer adds the row's list
// behaviour (style "FileListItemStyle") and its picture. UI thread only.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CFolderViewDataItem : public platform::Object {
 public:
  CFolderViewDataItem() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CFolderViewDataItem"; }

  platform::String FileName() const { return file_name_; }
  void FileName(platform::String v) { file_name_ = std::move(v); }
  platform::String FileSize() const { return file_size_; }
  void FileSize(platform::String v) { file_size_ = std::move(v); }
  platform::String FileExtension() const { return file_extension_; }
  void FileExtension(platform::String v) { file_extension_ = std::move(v); }

 private:
  platform::String file_name_, file_size_, file_extension_;
};

}  // namespace GUI
