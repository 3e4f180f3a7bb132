// The file service's result records: what the HTTP file loader, the upload
// and download providers hand back through their asynchronous operations,
// and the file description (FsFileInfo, FsFileInfoList) of the service.
//
// Records are created empty, filled by their producer before the operation
// completes and never changed after; holders share them by reference. No
// locking: a record crosses threads only through the operation's completion.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

// Base of the two HTTP result classes; carries no data.
class AsyncHttpResultBase : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return platform::String(u"AsyncHttpResultBase"); }
};

// The answer to an upload: the file's code on the service ("ulinkcode"),
// the service's base address, the download link (base, "get/", code, "/",
// the percent-encoded file name) and the raw body of the last piece's
// answer. The loader fills only the answer text.
class FileUploadResult final : public AsyncHttpResultBase {
 public:
  XOBRA_CString m_linkCode;
  XOBRA_CString m_baseUrl;
  XOBRA_CString m_link;
  XOBRA_CString m_answer;
  platform::String GetRuntimeClassName() const override { return platform::String(u"FileUploadResult"); }
};

// One fetched piece (the loader's address and the received bytes), or the
// end of a download (the file's link and name, no data).
class FileDownloadResult final : public AsyncHttpResultBase {
 public:
  XOBRA_CString m_url;
  std::shared_ptr<XOBRA_CReaderWriter> m_data = std::make_shared<XOBRA_CReaderWriter>();
  XOBRA_CString m_fileName;
  platform::String GetRuntimeClassName() const override { return platform::String(u"FileDownloadResult"); }
};

namespace ft {

// One described file.
struct FsFileInfo {
  XOBRA_CString fileName;       // "filename"
  XOBRA_CString downloadLink;   // "dlink"
  bool previewable = false;     // "is_previewable" 1 and a preview address present
  std::int64_t fileSize = 0;    // "filesize" (never negative)
  XOBRA_CString mimeType;       // "mime"
  XOBRA_CString previewUrl;     // "static"
  XOBRA_CString smallPreviewUrl;  // "static194"
  XOBRA_CString checksum;       // "md5"
};

// The description: the files in answer order and the archive link.
struct FsFileInfoList {
  std::vector<std::shared_ptr<FsFileInfo>> files;
  XOBRA_CString archiveLink;
};

// The result of a description request.
class FileInfoRequestResult final : public platform::Object {
 public:
  std::shared_ptr<FsFileInfoList> m_list;
  platform::String GetRuntimeClassName() const override { return platform::String(u"ft.FileInfoRequestResult"); }
};

}  // namespace ft
