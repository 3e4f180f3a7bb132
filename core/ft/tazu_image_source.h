// ft::CTazuImageSource: the file-transfer side of the Tazu account's image
// downloads (ITazuImageSource of core/tazu): the image request record's own
// operations (stored copy, address, retry rule, keeping the bytes) and a
// download with XOBRA_CHttpAsyncFileLoader through the settings store's
// proxy, its body bounded by the caller's limit.
//
// ft::InstallTazuImageSource installs one for the process (the file-transfer
// engine's installation does it too). Stateless and thread-safe; the record
// operations run on the thread that owns the record.
#pragma once

#include "core/tazu/tazu_image_downloads.h"

namespace ft {

class CTazuImageSource final : public ITazuImageSource {
 public:
  bool PrepareImage(XOBRA_CGetFileOperationData& request) override;
  XOBRA_CString GetImageUrl(const XOBRA_CGetFileOperationData& request) override;
  bool GetRetryDelay(const XOBRA_CGetFileOperationData& request, std::uint32_t& delayMs) override;
  void StoreImage(XOBRA_CGetFileOperationData& request, const FileDownloadResult& result) override;
  platform::Ref<TazuImageOperation> StartDownload(const XOBRA_CString& url, const XOBRA_EVENT& stopEvent,
                                                  std::int64_t maxBytes) override;
};

void InstallTazuImageSource();

}  // namespace ft
