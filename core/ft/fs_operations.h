// Pieces the file service's providers and its HTTP file loader share: the
// failure with a provider code, the scheme test of an address, and the run
// of an asynchronous operation's body on the thread pool.
//
// FsRunOperation(op, body) runs body(token) on a pool thread and ends `op`
// with its result: a platform exception fails `op` with its HRESULT, or
// reports it cancelled when the operation was cancelled meanwhile (the
// cancel of `op` cancels the token the body watches); a cancelled task
// reports it cancelled; std::bad_alloc is let through; anything else fails
// it with E_FAIL. When the pool refuses the work `op` fails at once.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/ft/fs_errors.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/exception.h"
#include "platform/text/wcrt.h"
#include "platform/threading/task.h"
#include "platform/threading/thread_pool.h"

namespace ft {

// Throws the platform exception that carries `code`.
[[noreturn]] inline void FsFail(int code) { throw platform::COMException(FsError(code), ""); }

// Whether `url` starts with "https://" (in any case).
inline bool FsIsHttps(const XOBRA_CString& url) {
  const std::u16string_view t = url.View();
  return t.size() >= 8 && platform::text::_wcsnicmp(t.data(), u"https://", 8) == 0;
}

template <class Op, class Body>
void FsRunOperation(const platform::Ref<Op>& op, Body body) {
  platform::cancellation_token_source cts;
  op->OnCancel([cts] { cts.cancel(); });
  auto run = [op, cts, body = std::move(body)]() mutable {
    try {
      op->Complete(body(cts.get_token()));
    } catch (const platform::Exception& e) {
      if (cts.is_canceled())
        op->ReportCanceled();
      else
        op->Fail(e.HResult());
    } catch (const platform::task_canceled&) {
      op->ReportCanceled();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      op->Fail(platform::E_FAIL);
    }
  };
  try {
    platform::threading::ThreadPool::RunAsync(std::function<void()>(std::move(run)));
  } catch (const platform::Exception& e) {
    op->Fail(e.HResult());
  }
}

}  // namespace ft
