// XOBRA_CHttpAsyncFileLoader's GET on the platform path: the download piece
// runs its web request on the loader's own thread.
#include <memory>

#include "core/ft/http_async_file_loader.h"

int XOBRA_CHttpAsyncFileLoader::SendGet(XOBRA_EVENT stopEvent) {
  if (m_method != kGet) return -1;
  // Stopped or cancelled before the start: nothing is sent.
  if (!stopEvent || stopEvent->IsSet() || m_cancelEvent->IsSet()) return -1;
  auto request = std::make_shared<Web::HttpRequest>();
  request->SetMaxBodyBytes(static_cast<std::uint64_t>(m_maxBodyBytes));
  XOBRA_EVENT stop = stopEvent;
  XOBRA_EVENT cancel = m_cancelEvent;
  // The stop event and the operation's cancel both end the transfer.
  platform::Ref<Web::ResultOperation> op = request->Get(
      GetRequestUri(), m_headers, [stop, cancel] { return stop->IsSet() || cancel->IsSet(); }, GetReceiveTimeout());
  // The request has ended: the wait only takes its answer (or the stop or
  // cancel that ended it) as for a request on a transfer thread.
  return AwaitPlatformRequest(*request, op, stopEvent, m_cancelEvent);
}
