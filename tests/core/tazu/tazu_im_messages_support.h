// Shared pieces of the Tazu session's message and event suites: the
// harness's recording dispatcher and settings, and event records read from
// hand-written XML.
#pragma once

#include <memory>
#include <string>

#include "core/runtime/xml/xml_tag.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_messages_test {

using tazu_test::Container;
using tazu_test::N;
using tazu_test::U;

inline std::string Str(const Container& c, const char16_t* key) {
  if (!c) return "<none>";
  auto v = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  return v ? platform::Utf16ToUtf8(v->View()) : std::string("<none>");
}

// The session's reports and the usage statistics, recorded.
using tazu_test::RecordingDispatcher;
using tazu_test::RecordingSettings;

// An event record read from XML as the event stream reads it.
template <class R>
std::shared_ptr<R> ReadEvent(const std::string& xml) {
  XMLTag root(nullptr);
  auto record = std::make_shared<R>();
  if (root.Parse(U(xml))) (void)record->Parse(&root);
  return record;
}

inline std::string Buddy(const std::string& aimId, const std::string& more = "") {
  return "<buddy><aimId>" + aimId + "</aimId>" + more + "</buddy>";
}
inline std::string Group(const std::string& name, const std::string& buddies, const std::string& service = "") {
  return "<group><name>" + name + "</name><service>" + service + "</service><buddies>" + buddies +
         "</buddies></group>";
}
inline std::string BuddyListXml(const std::string& groups) {
  return "<event><type>buddylist</type><eventData><groups>" + groups + "</groups></eventData></event>";
}

}  // namespace tazu_messages_test
