#include "core/tazu/tazu_image_downloads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/threading/sync.h"
#include "platform/threading/thread_pool_timer.h"

// ---- the process's source

namespace {

std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<ITazuImageSource>& SourceSlot() {
  static std::shared_ptr<ITazuImageSource> source;
  return source;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void XOBRA_SetTazuImageSource(std::shared_ptr<ITazuImageSource> source) {
  std::lock_guard<std::mutex> guard(SourceLock());
  SourceSlot() = std::move(source);
}

std::shared_ptr<ITazuImageSource> XOBRA_GetTazuImageSource() {
  std::lock_guard<std::mutex> guard(SourceLock());
  return SourceSlot();
}

bool XOBRA_IsFetchableImageUrl(const XOBRA_CString& url) {
  const std::u16string_view text = url.View();
  std::size_t rest = 0;
  if (StartsWithNoCase(text, u"http://"))
    rest = 7;
  else if (StartsWithNoCase(text, u"https://"))
    rest = 8;
  else
    return false;
  for (char16_t c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  // A host must follow the scheme (not a path, a query or user info only).
  if (rest >= text.size()) return false;
  const char16_t first = text[rest];
  return first != u'/' && first != u'?' && first != u'#' && first != u'@' && first != u':';
}

// ---- the gate between handlers and the owner's thread

class CTazuImageDownloads::Gate {
 public:
  explicit Gate(Poster post) : m_post(std::move(post)) {}

  bool Post(std::function<void()> call) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open || !m_post) return false;
    return m_post(std::move(call));
  }
  // Keeps a retry timer until it fires or the gate shuts (then it is
  // cancelled at once).
  void Keep(const platform::Ref<platform::threading::ThreadPoolTimer>& timer) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_open) {
        m_timers.push_back(timer);
        return;
      }
    }
    timer->Cancel();
  }
  void Forget(const platform::threading::ThreadPoolTimer* timer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [timer](const auto& kept) { return kept.get() == timer; }),
                   m_timers.end());
  }
  void Close() {
    std::vector<platform::Ref<platform::threading::ThreadPoolTimer>> timers;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_open = false;
      m_post = nullptr;
      timers.swap(m_timers);
    }
    for (const auto& timer : timers) timer->Cancel();
  }

 private:
  std::mutex m_lock;
  bool m_open = true;
  Poster m_post;
  std::vector<platform::Ref<platform::threading::ThreadPoolTimer>> m_timers;
};

// ---- downloads

void CTazuImageDownloads::WaitingQueuePair::Cancel() const {
  if (abortEvent) abortEvent->Set();
  if (operation) operation->Cancel();
}

CTazuImageDownloads::CTazuImageDownloads(XOBRA_EVENT stopEvent, Poster post, Reporter report,
                                         XOBRA_TazuImageOptions options, std::shared_ptr<ITazuImageSource> source)
    : m_stopEvent(std::move(stopEvent)),
      m_report(std::move(report)),
      m_options(options),
      m_source(std::move(source)),
      m_gate(std::make_shared<Gate>(std::move(post))) {}

CTazuImageDownloads::~CTazuImageDownloads() {
  Close();
  // Whatever still runs ends on its own; nothing of it reaches us.
  for (auto& entry : m_downloads)
    if (entry.second) entry.second->Cancel();
}

void CTazuImageDownloads::Close() { m_gate->Close(); }

bool CTazuImageDownloads::CheckPendingDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  auto it = m_downloads.find(request->GetRequestId());
  if (it == m_downloads.end()) return true;
  // A request given up meanwhile ends its download, unreported.
  if (request->IsFailed()) {
    it->second->Cancel();
    (void)RemoveDownload(request);
  }
  return false;
}

bool CTazuImageDownloads::AddDownload(DownloadPtr download) {
  if (!download || !download->request) return false;
  return m_downloads.emplace(download->request->GetRequestId(), std::move(download)).second;
}

void CTazuImageDownloads::EraseAfterHandler(std::map<platform::Guid, DownloadPtr>::iterator it) {
  const DownloadPtr download = it->second;
  if (download->doneEvent)
    (void)platform::sync::Wait(download->doneEvent, static_cast<std::uint32_t>(std::max(m_options.handlerWaitMs, 0)));
  // The wait ran no posted call, so the entry is still there.
  m_downloads.erase(it);
}

bool CTazuImageDownloads::RemoveDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  if (!request) return false;
  auto it = m_downloads.find(request->GetRequestId());
  if (it == m_downloads.end()) return false;
  EraseAfterHandler(it);
  return true;
}

bool CTazuImageDownloads::RemoveThisDownload(const DownloadPtr& download) {
  auto it = m_downloads.find(download->request->GetRequestId());
  if (it == m_downloads.end() || it->second != download) return false;
  EraseAfterHandler(it);
  return true;
}

bool CTazuImageDownloads::WaitDownloads() {
  if (m_downloads.empty()) return false;
  std::vector<XOBRA_EVENT> done;
  for (auto& entry : m_downloads) {
    entry.second->Cancel();
    if (entry.second->doneEvent) done.push_back(entry.second->doneEvent);
  }
  // One bound for all of them together.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(m_options.handlerWaitMs, 0));
  for (const XOBRA_EVENT& event : done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    (void)platform::sync::Wait(event, static_cast<std::uint32_t>(std::max<long long>(left.count(), 0)));
  }
  m_downloads.clear();
  return true;
}

void CTazuImageDownloads::DoGetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) {
  if (!request) return;
  if (!CheckPendingDownload(request)) return;

  platform::Ref<TazuImageOperation> operation;
  XOBRA_EVENT abort = platform::sync::Event::Create(true, false);
  if (m_stopEvent && m_stopEvent->IsSet()) abort->Set();
  if (m_source) {
    const XOBRA_CString url = m_source->GetImageUrl(*request);
    // Peers name the address: only http(s) is fetched, always bounded.
    if (XOBRA_IsFetchableImageUrl(url)) {
      try {
        operation = m_source->StartDownload(url, abort, m_options.maxImageBytes);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        operation = nullptr;
      }
    }
  }
  if (!operation) {
    request->SetResult(-1);
    if (m_report) m_report(request);
    return;
  }

  std::uint32_t delayMs = 0;
  const bool retry = m_source->GetRetryDelay(*request, delayMs);
  auto download = std::make_shared<WaitingQueuePair>();
  download->operation = operation;
  download->request = request;
  download->doneEvent = platform::sync::Event::Create(true, false);
  download->abortEvent = abort;
  if (!AddDownload(download)) {
    download->Cancel();
    return;
  }

  // The handler holds only its own values; it reaches this object through
  // posted calls that the gate lets through while the owner runs.
  std::shared_ptr<Gate> gate = m_gate;
  XOBRA_EVENT stop = m_stopEvent;
  CTazuImageDownloads* self = this;
  const long long pause = static_cast<long long>(delayMs) * std::max(m_options.retryUnitMs, 0) / 1000;
  operation->Completed([gate, stop, self, download, retry, pause](const platform::Ref<TazuImageOperation>& op,
                                                                  platform::AsyncStatus status) {
    const XOBRA_EVENT done = download->doneEvent;
    if (stop && stop->IsSet()) {
      done->Set();
      return;
    }
    switch (status) {
      case platform::AsyncStatus::Completed: {
        platform::Ref<FileDownloadResult> result;
        try {
          result = op->GetResults();
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          result = nullptr;
        }
        gate->Post([self, download, result] {
          const auto& request = download->request;
          request->SetResult(0);
          if (result && self->m_source) self->m_source->StoreImage(*request, *result);
          if (self->m_report) self->m_report(request);
          self->RemoveThisDownload(download);
        });
        break;
      }
      case platform::AsyncStatus::Canceled:
        gate->Post([self, download] { self->RemoveThisDownload(download); });
        break;
      default:
        if (retry) {
          // The pause runs on a pool timer; the stop event or the gate's
          // closing abandons the attempt silently.
          try {
            auto timer = platform::threading::ThreadPoolTimer::CreateTimer(
                [gate, stop, self, download](const platform::Ref<platform::threading::ThreadPoolTimer>& fired) {
                  gate->Forget(fired.get());
                  if (stop && stop->IsSet()) return;
                  gate->Post([self, download] {
                    // A download cancelled or replaced during the pause is
                    // not tried again.
                    if (!self->RemoveThisDownload(download)) return;
                    download->request->SetResult(-1);
                    self->DoGetImage(download->request);
                  });
                },
                std::chrono::milliseconds(pause));
            gate->Keep(timer);
            break;
          } catch (const std::bad_alloc&) {
            throw;
          } catch (const std::exception&) {
            // No timer: the request ends as if no retry were allowed.
          }
        }
        gate->Post([self, download] {
          download->request->SetResult(-1);
          if (self->m_report) self->m_report(download->request);
          self->RemoveThisDownload(download);
        });
        break;
    }
    done->Set();
  });
}
