// What the engine keeps of a call session: a voip::VoIP_Call that the engine
// may destroy, and the maker through which the engine makes one (the call
// session installs it).
#pragma once

#include <functional>

#include "vexa/api/voip.h"

namespace voip {

class VoIPimpl;

class CallSessionBase : public VoIP_Call {
 public:
  ~CallSessionBase() override = default;
};

// Makes the session of one call of `engine`, keeping the label text; null
// when it cannot.
using CallSessionMaker = std::function<CallSessionBase*(VoIPimpl* engine, const char* label)>;

// Installs the maker and answers the one it replaces.
CallSessionMaker SetCallSessionMaker(CallSessionMaker maker);
// Installs the library's own maker unless a maker was ever installed (tests
// that install theirs, or none, keep them); true when installed.
bool SetDefaultCallSessionMaker(CallSessionMaker maker);

}  // namespace voip
