/*
 * Turns the constructor values of both authorization requests into body parameters, encoded here
 * because the base appends them unchanged.
 */
#include "core/tazu/requests/qaro_authorization.h"

template <>
QaroParams CQaroRequestAuthorization::Params(const XOBRA_CString& target, const XOBRA_CString& message) {
  return {{"t", Encoded(target)}, {"authorizationMsg", Encoded(message)}};
}

template <>
QaroParams CQaroAuthorizeUser::Params(const XOBRA_CString& target, const bool& authorized) {
  return {{"t", Encoded(target)}, {"authorized", authorized ? "1" : "0"}};
}
