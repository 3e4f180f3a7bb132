// qarotype::IMFileData: one file offered with an incoming message event of
// the Qaro web API ("files" of the event data), read from the event's XML.
// Each field is named after the element it comes from.
//
// Only the fields are declared here, with the download-file message that
// takes them (XOBRA_CIMDownloadFileMessage::SetFileInfo); the record's
// reader belongs to the Qaro event records of the Tazu network. A plain
// value: no lock, no failure.
#pragma once

#include <cstdint>

#include "core/runtime/text/xobra_string.h"

namespace qarotype {

class IMFileData {
 public:
  XOBRA_CString id;        // file identifier
  XOBRA_CString mimeType;  // MIME type
  XOBRA_CString thumbUrl;  // address of a thumbnail
  XOBRA_CString url;       // address of the file
  XOBRA_CString name;      // file name
  XOBRA_CString md5;       // MD5 digest as sent
  std::int64_t size = 0;   // file size in bytes
};

}  // namespace qarotype
