/*
 * Ties an image request record to the HTTP loader: the record answers the questions about stored
 * copy, address and retry, while this class starts the transfer and later hands the received bytes
 * back to the record.
 */
#include "core/ft/tazu_image_source.h"

#include <memory>
#include <vector>

#include "core/dispatcher/settings/settings_logins.h"
#include "core/ft/http_async_file_loader.h"

namespace ft {

bool CTazuImageSource::PrepareImage(XOBRA_CGetFileOperationData& request) { return request.LoadStoredImage(); }

XOBRA_CString CTazuImageSource::GetImageUrl(const XOBRA_CGetFileOperationData& request) {
  return request.GetFileUrl();
}

bool CTazuImageSource::GetRetryDelay(const XOBRA_CGetFileOperationData& request, std::uint32_t& delayMs) {
  return request.GetRetryDelay(delayMs);
}

void CTazuImageSource::StoreImage(XOBRA_CGetFileOperationData& request, const FileDownloadResult& result) {
  if (!result.m_data) return;
  // A copy: the result stays as it was for any other reader.
  XOBRA_CReaderWriter data(*result.m_data);
  const int count = data.GetUnreadSize();
  // An empty result leaves the record's image untouched.
  if (count <= 0) return;
  const std::uint8_t* bytes = data.TakeBytes(count);
  if (bytes == nullptr) return;
  // The vector copies the range, so the record does not depend on the local reader, which is
  // destroyed on return.
  request.SetImageData(std::vector<std::uint8_t>(bytes, bytes + count));
}

platform::Ref<TazuImageOperation> CTazuImageSource::StartDownload(const XOBRA_CString& url,
                                                                  const XOBRA_EVENT& stopEvent,
                                                                  std::int64_t maxBytes) {
  XOBRA_ProxyInfo proxy;
  // Without a settings store the proxy info stays default constructed.
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) proxy = settings->GetProxySettings();
  auto loader = std::make_shared<XOBRA_CHttpAsyncFileLoader>(url, proxy, XOBRA_CHttpDataLoader::kGet, false);
  // Set before the download starts, because the loader's GET reads the limit while building its
  // request.
  loader->SetMaxBodyBytes(maxBytes);
  return XOBRA_CHttpAsyncFileLoader::DownloadChunkAsync(stopEvent, loader);
}

void InstallTazuImageSource() { XOBRA_SetTazuImageSource(std::make_shared<CTazuImageSource>()); }

}  // namespace ft
