// The session's side of the chat's images: the request goes to the
// connection thread's downloads, whose outcome comes back to OnImageLoaded.
#include "core/tazu/tazu_im.h"
#include "core/tazu/tazu_image_downloads.h"

bool XOBRA_CTazuIM::GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  if (!request) return false;
  std::shared_ptr<ITazuImageSource> source = XOBRA_GetTazuImageSource();
  const bool fetch = !source || source->PrepareImage(*request);
  if (fetch) {
    // A record marked failed goes too: it cancels its running download.
    std::shared_ptr<XOBRA_CGetFileOperationData> record = request;
    if (PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoGetImage(record); })) return true;
    request->SetResult(-1);
  }
  ReportRequestResult(request);
  return true;
}

void XOBRA_CTazuIM::OnImageLoaded(std::shared_ptr<XOBRA_CGetFileOperationData> request) {
  if (!request) return;
  (void)request->RecordStatistics();
  ReportRequestResult(request);
}
