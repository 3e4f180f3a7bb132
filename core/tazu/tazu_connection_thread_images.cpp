// The connection thread's image downloads (the list lives in
// CTazuImageDownloads, made on first use on this thread).
#include <utility>

#include "core/tazu/tazu_connection_thread.h"

// Makes the image download list on first use and forwards the image operations to it. The list
// reaches back through two callbacks: one posts work to this same thread, the other posts a
// request to the session as a loaded image. Asking for, checking or adding a download makes the
// list; removing, waiting, counting and stopping do not, and answer false or 0 when there is none.
CTazuImageDownloads& XOBRA_CTazuIMConnectionThread::ImageDownloads() {
  if (!m_imageDownloads) {
    auto post = [this](std::function<void()> call) {
      return m_selfReceiver.Post([call = std::move(call)](XOBRA_CTazuIMConnectionThread&) { call(); });
    };
    auto report = [this](std::shared_ptr<XOBRA_CGetFileOperationData> request) {
      m_sessionReceiver.Post([request](ITazuSessionEvents& s) { s.OnImageLoaded(request); });
    };
    m_imageDownloads = std::make_unique<CTazuImageDownloads>(GetStopEvent(), std::move(post), std::move(report),
                                                             m_imageOptions, XOBRA_GetTazuImageSource());
  }
  return *m_imageDownloads;
}

void XOBRA_CTazuIMConnectionThread::DoGetImage(std::shared_ptr<XOBRA_CGetFileOperationData> request) {
  ImageDownloads().DoGetImage(request);
}

bool XOBRA_CTazuIMConnectionThread::CheckPendingDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  // A null request answers true at once, without making the list.
  return !request || ImageDownloads().CheckPendingDownload(request);
}

bool XOBRA_CTazuIMConnectionThread::AddDownload(std::shared_ptr<CTazuImageDownloads::WaitingQueuePair> download) {
  return ImageDownloads().AddDownload(std::move(download));
}

bool XOBRA_CTazuIMConnectionThread::RemoveDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  return m_imageDownloads && m_imageDownloads->RemoveDownload(request);
}

bool XOBRA_CTazuIMConnectionThread::WaitDownloads() { return m_imageDownloads && m_imageDownloads->WaitDownloads(); }

std::size_t XOBRA_CTazuIMConnectionThread::DownloadCount() const {
  return m_imageDownloads ? m_imageDownloads->Count() : 0;
}

// Waits first and closes afterwards. The closed list stays in m_imageDownloads, so a later call of
// ImageDownloads() returns it and makes no new one.
void XOBRA_CTazuIMConnectionThread::StopImageDownloads() {
  if (!m_imageDownloads) return;
  (void)WaitDownloads();
  m_imageDownloads->Close();
}
