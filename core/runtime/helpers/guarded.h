// The one place where the core turns what the platform layer throws into the
// code or bool the core's own operations answer.
//
// The rule: the platform layer (platform/) reports failure by throwing
// platform::Exception, which carries an HRESULT; the core (core/) answers
// codes or bool as its operations are defined, and catches only where it
// turns a failure into such an answer, through XOBRA_CodeOf. An allocation
// failure (std::bad_alloc) is never swallowed: XOBRA_CodeOf lets it through
// to the thread's top, where it ends the process, instead of answering as
// if an ordinary operation had failed. Other exceptions become their HRESULT
// (platform::Exception) or E_FAIL (any other std::exception).
//
// No state; safe on any thread.
#pragma once

#include <exception>
#include <new>

#include "platform/core/exception.h"
#include "platform/core/hresult.h"

// Runs `operation`; S_OK when it returns, else the code of what it threw.
template <class Operation>
[[nodiscard]] platform::HRESULT XOBRA_CodeOf(Operation&& operation) {
  try {
    operation();
    return platform::S_OK;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const platform::Exception& failure) {
    return failure.HResult();
  } catch (const std::exception&) {
    return platform::E_FAIL;
  }
}

// Runs `operation`; true when it returned, false when it threw (an
// allocation failure goes through, as above).
template <class Operation>
[[nodiscard]] bool XOBRA_Succeeds(Operation&& operation) {
  return XOBRA_CodeOf(static_cast<Operation&&>(operation)) == platform::S_OK;
}
