// ft::IFsWebSessionSource: what a file-service upload of the own network
// needs of its account's network session: the web-session cookie of the
// file service's site, through which the service authorises the upload.
// The own network's session implements it; the answer is an empty pointer
// when no cookie could be had (the upload then fails, it never goes out
// without credentials).
//
// Called on the root thread; the task completes on any thread. Header only.
#pragma once

#include <memory>

#include "core/runtime/text/xobra_string.h"
#include "platform/threading/task.h"

class CCookie;

namespace ft {

class IFsWebSessionSource {
 public:
  virtual ~IFsWebSessionSource() = default;
  // The web-session cookie of `siteUrl` (scheme, host, "/").
  virtual platform::task<std::shared_ptr<CCookie>> RequestFileServiceCookie(const XOBRA_CString& siteUrl) = 0;
};

}  // namespace ft
