// History record containers as the core writes them for the GUI: a
// "history_message_header" with its seven keys, and the record's own keys
// beside it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/core/string.h"

namespace velkin_test {

struct HistoryHeaderFields {
  std::int64_t message_id = 1;
  std::int32_t type = 0;
  std::int32_t direction = 0;
  const char16_t* simple_text = u"";
  const char16_t* from = u"";
  std::int64_t time = 0;
  std::int32_t version = 1;
};

inline platform::Ref<GUI::CValueContainer> HistoryHeader(const HistoryHeaderFields& f) {
  auto header = platform::make<GUI::CValueContainer>();
  header->SetValue(u"version", platform::box<std::int32_t>(f.version));
  header->SetValue(u"time", platform::box<std::int64_t>(f.time));
  header->SetValue(u"from", platform::box(platform::String(f.from)));
  header->SetValue(u"type", platform::box<std::int32_t>(f.type));
  header->SetValue(u"direction", platform::box<std::int32_t>(f.direction));
  header->SetValue(u"simple_text", platform::box(platform::String(f.simple_text)));
  header->SetValue(u"message_id", platform::box<std::int64_t>(f.message_id));
  return header;
}

// A record of that header with `extra` values beside it.
inline platform::Ref<GUI::CValueContainer> HistoryRecord(
    const HistoryHeaderFields& f,
    std::initializer_list<std::pair<const char16_t*, platform::Ref<platform::Object>>> extra = {}) {
  auto record = platform::make<GUI::CValueContainer>();
  record->SetValue(u"history_message_header", HistoryHeader(f));
  for (const auto& [key, value] : extra) record->SetValue(key, value);
  return record;
}

// The call keys of a whole call record (type 0 voice, 1 video, 2 phone;
// state 5 terminated; reason and length; "true" for an outgoing call).
struct CallRecordFields {
  const char16_t* contact_login = u"";
  std::uint32_t type = 0;
  std::uint32_t state = 5;
  std::uint32_t reason = 0;
  std::uint32_t duration = 0;
  bool outgoing = false;
  platform::Guid id{};
  std::int64_t time = 0;
};

// A whole call record (header type 4) with its call keys.
inline platform::Ref<GUI::CValueContainer> CallHistoryRecord(std::int64_t message_id, const CallRecordFields& c) {
  return HistoryRecord({.message_id = message_id, .type = 4, .time = c.time},
                       {{u"contact_login", platform::box(platform::String(c.contact_login))},
                        {u"call_type", platform::box<std::uint32_t>(c.type)},
                        {u"call_state", platform::box<std::uint32_t>(c.state)},
                        {u"call_end_reason", platform::box<std::uint32_t>(c.reason)},
                        {u"call_duration", platform::box<std::uint32_t>(c.duration)},
                        {u"call_initiator", platform::box(platform::String(c.outgoing ? u"true" : u"false"))},
                        {u"call_id", platform::box(c.id)},
                        {u"time", platform::box<std::int64_t>(c.time)}});
}

}  // namespace velkin_test
