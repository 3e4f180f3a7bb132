// Events of the stream and results whose handlers belong to the session's
// later parts (incoming events, contacts and permissions, call signalling).
// Until a part is built its events are released here unread: the session
// changes nothing and reports nothing for them. A part that builds a handler
// moves it out of this file.
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/tazu_im.h"

void XOBRA_CTazuIM::OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> /*lists*/) {}
