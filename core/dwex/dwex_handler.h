// DwexHandler<H>(session): the session seen as the handler interface H of a
// packet family (IDwexConnectionHandler, ...), or null when the session is
// null or does not implement H. Used by the packets' Dispatch and answer
// operations; the Velkin session implements every family's interface.
#pragma once

#include "core/dispatcher/im/xobra_im.h"

template <typename Handler>
Handler* DwexHandler(XOBRA_CIM* session) {
  return session ? dynamic_cast<Handler*>(session) : nullptr;
}
