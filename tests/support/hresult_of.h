// HResultOf: runs a call and answers the HRESULT of the platform::Exception
// it threw, or S_OK when it returned; any other exception goes through to
// the test. The one form the suites use to check a platform failure code.
#pragma once

#include "platform/core/exception.h"
#include "platform/core/hresult.h"

namespace velkin_test {

template <class F>
platform::HRESULT HResultOf(F&& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.HResult();
  }
  return platform::S_OK;
}

}  // namespace velkin_test
