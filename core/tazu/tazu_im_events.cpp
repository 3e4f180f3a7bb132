// Events of the stream and results whose handlers belong to the session's
// later parts (incoming events, contacts and permissions, call signalling).
// Until a part is built its events are released here unread: the session
// changes nothing and reports nothing for them. A part that builds a handler
// moves it out of this file.
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/tazu_im.h"

void XOBRA_CTazuIM::OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent> /*event*/) {}
void XOBRA_CTazuIM::OnPresence(std::shared_ptr<qarotype::BuddyListEvent> /*event*/) {}
void XOBRA_CTazuIM::OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent> /*event*/) {}
void XOBRA_CTazuIM::OnIM(std::shared_ptr<qarotype::IMEvent> /*event*/) {}
void XOBRA_CTazuIM::OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> /*event*/) {}
void XOBRA_CTazuIM::OnTyping(std::shared_ptr<qarotype::TypingEvent> /*event*/) {}
void XOBRA_CTazuIM::OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> /*event*/) {}
void XOBRA_CTazuIM::OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> /*event*/) {}
