/*
 * Polls the service for events and turns the answers into work for the connection thread. Execute
 * gets the session values from GetSessionParams, splits and checks the fetch address, waits out
 * the pause the last answer asked for, and passes the received bytes through ParseResponseBytes
 * and ParseEnvelope to ParseData. There a new CQaroFetchEventsResults takes over from the previous
 * one, so the address and pause it reads steer the next Execute. Its ParseEvent routes events by
 * type to a record and a forwarder.
 */
#include "core/tazu/requests/qaro_fetch_events.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/tazu_connection_thread.h"
#include "platform/clock/clock.h"
#include "platform/threading/sync.h"

namespace {

std::uint32_t TickMs() {
  return static_cast<std::uint32_t>(platform::Clock::MonotonicTicks() / platform::Clock::kTicksPerMillisecond);
}

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// Scheme and host (no port, no user part) of an address, lower-cased;
// empty when it has none.
std::pair<std::u16string, std::u16string> SchemeAndHost(std::u16string_view url) {
  const std::size_t colon = url.find(u"://");
  if (colon == std::u16string_view::npos || colon == 0) return {};
  std::u16string_view rest = url.substr(colon + 3);
  // Cutting at the path or query comes first, so an "@" or ":" further on does not count as part
  // of the host. If there is none, npos takes all of the rest.
  rest = rest.substr(0, rest.find_first_of(u"/?#"));
  if (rest.find(u'@') != std::u16string_view::npos) return {};  // no user part allowed
  std::u16string_view host = rest;
  if (!host.empty() && host[0] == u'[') {
    // A bracketed IPv6 host has colons of its own, so it ends at "]" and keeps its brackets;
    // cutting at the first ":" would leave just a piece of it.
    host = host.substr(0, host.find(u']') == std::u16string_view::npos ? host.size() : host.find(u']') + 1);
  } else {
    host = host.substr(0, host.find(u':'));
  }
  if (host.empty()) return {};
  return {Lower(url.substr(0, colon)), Lower(host)};
}

// Reads one event record and posts it to the forwarder `Forward` of the
// connection thread.
template <class Record, void (XOBRA_CTazuIMConnectionThread::*Forward)(std::shared_ptr<Record>)>
bool ForwardRecord(CTazuIMThreadFunctionReceiver* owner, XMLTag* element) {
  // The lambda shares ownership of the record, so the record lives on until the posted function is
  // done with it. A record that fails to parse is not posted.
  auto record = std::make_shared<Record>();
  if (record->Parse(element) != 0 || owner == nullptr) return false;
  return owner->Post([record](XOBRA_CTazuIMConnectionThread& t) { (t.*Forward)(record); });
}

}  // namespace

// ---- results

CQaroFetchEventsResults::CQaroFetchEventsResults(const CQaroStartSessionResult& params)
    : CQaroStartSessionResult(params.GetCreator()) {
  ts = params.ts;
  aimsid = params.aimsid;
  fetchBaseURL = params.fetchBaseURL;
  wellKnownUrls = params.wellKnownUrls;
}

// The cast checks nothing at run time, so the creator must really be a
// CTazuIMThreadFunctionReceiver. It may be null, which is tested before posting.
CTazuIMThreadFunctionReceiver* CQaroFetchEventsResults::Owner() const {
  return static_cast<CTazuIMThreadFunctionReceiver*>(GetCreator());
}

int CQaroFetchEventsResults::ParseData(XMLTag* data) {
  if (data == nullptr) return QaroResult::kStopped;
  // ts is optional and keeps the copied value when absent; the next two tags are required. They
  // are read before the events, so an answer that lacks one of them delivers no events, while
  // values already stored stay.
  if (XMLTag* tsTag = data->FindChildTag(u"ts")) ts = QaroParseInt32(tsTag->GetValue().View());
  XMLTag* fetchTag = data->FindChildTag(u"fetchBaseURL");
  if (fetchTag == nullptr) return QaroResult::kUnreadable;
  fetchBaseURL = fetchTag->GetValue();
  XMLTag* next = data->FindChildTag(u"timeToNextFetch");
  if (next == nullptr) return QaroResult::kUnreadable;
  timeToNextFetch = QaroParseInt32(next->GetValue().View());
  if (XMLTag* events = data->FindChildTag(u"events")) {
    // The presence changes of the answer go out as one batch: room for all
    // of them at once, so the batch never moves its records while it grows.
    m_presenceEvents = 0;
    // This pass only counts, so that ParseEvent can reserve the list in one step. The count is an
    // upper limit: an event that fails to parse is counted but not added.
    for (XMLTag* event : events->GetChildTags()) {
      XOBRA_CString decoded;
      if (QaroTextView(event->FindChildTag(u"type"), decoded) == u"presence") ++m_presenceEvents;
    }
    // The code of a single event is ignored, so a bad or unknown one does not stop the rest.
    // Presence records wait for the end of the loop: from presence, im, presence the im record is
    // posted first, then one batch of two.
    for (XMLTag* event : events->GetChildTags()) (void)ParseEvent(event);
    if (presenceBatch) {
      std::shared_ptr<qarotype::BuddyListEvent> batch = std::move(presenceBatch);
      presenceBatch.reset();
      if (CTazuIMThreadFunctionReceiver* owner = Owner())
        owner->Post([batch](XOBRA_CTazuIMConnectionThread& t) { t.ForwardPresence(batch); });
    }
  }
  return QaroResult::kOk;
}

int CQaroFetchEventsResults::ParseEvent(XMLTag* element) {
  if (element == nullptr) return QaroResult::kStopped;
  if (element->NameView() != u"event") return QaroResult::kUnreadable;
  XMLTag* typeTag = element->FindChildTag(u"type");
  if (typeTag == nullptr || element->FindChildTag(u"eventData") == nullptr) return QaroResult::kUnreadable;
  XOBRA_CString decoded;
  const std::u16string_view type = QaroTextView(typeTag, decoded);
  CTazuIMThreadFunctionReceiver* owner = Owner();
  if (type == u"presence") {
    qarotype::PresenceEvent record;
    if (record.Parse(element) == 0) {
      if (!presenceBatch) {
        presenceBatch = std::make_shared<qarotype::BuddyListEvent>();
        presenceBatch->eventData.groups.emplace_back();
        presenceBatch->eventData.groups.front().buddies.reserve(m_presenceEvents);
      }
      presenceBatch->eventData.groups.front().buddies.push_back(std::move(record.eventData));
    }
    return QaroResult::kOk;
  }
  if (type == u"service") {
    qarotype::ServiceEvent record;  // read and dropped
    (void)record.Parse(element);
    return QaroResult::kOk;
  }
  // Kinds handed to the connection thread: a record read from the element,
  // posted to the thread's forwarder.
  struct Route {
    const char16_t* type;
    bool (*forward)(CTazuIMThreadFunctionReceiver* owner, XMLTag* element);
  };
  static const Route kRoutes[] = {
      {u"myInfo", &ForwardRecord<qarotype::MyInfoEvent, &XOBRA_CTazuIMConnectionThread::ForwardMyInfo>},
      {u"buddylist", &ForwardRecord<qarotype::BuddyListEvent, &XOBRA_CTazuIMConnectionThread::ForwardBuddyList>},
      {u"typing", &ForwardRecord<qarotype::TypingEvent, &XOBRA_CTazuIMConnectionThread::ForwardTyping>},
      {u"im", &ForwardRecord<qarotype::IMEvent, &XOBRA_CTazuIMConnectionThread::ForwardIM>},
      {u"dataIM", &ForwardRecord<qarotype::DataIMEvent, &XOBRA_CTazuIMConnectionThread::ForwardDataIM>},
      {u"offlineIM", &ForwardRecord<qarotype::OfflineIMEvent, &XOBRA_CTazuIMConnectionThread::ForwardOfflineIM>},
      {u"userAddedToBuddyList", &ForwardRecord<qarotype::UserAddedToBuddyListEvent,
                                               &XOBRA_CTazuIMConnectionThread::ForwardUserAddedToBuddyList>},
      {u"webrtcMsg", &ForwardRecord<qarotype::WebRtcMessage, &XOBRA_CTazuIMConnectionThread::ForwardWebRtcMessage>},
  };
  // A new kind needs a record type with Parse, a forwarder on the connection thread and a line in
  // the table. A failed forward still gives kOk.
  for (const Route& route : kRoutes) {
    if (type == route.type) {
      (void)route.forward(owner, element);
      return QaroResult::kOk;
    }
  }
  static const char16_t* const kSkipped[] = {u"sessionEnded", u"sentIM", u"sentDataIM",
                                             u"siteFeed",     u"lifestream", u"alert"};
  for (const char16_t* skipped : kSkipped)
    if (type == skipped) return QaroResult::kOk;
  return QaroResult::kStopped;
}

// ---- request

CQaroFetchEvents::CQaroFetchEvents(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   const CQaroStartSessionResult* initial, int receiveTimeoutMs)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_initial(initial),
      m_receiveTimeoutMs(receiveTimeoutMs > 0 ? receiveTimeoutMs : kDefaultReceiveTimeoutMs) {}

CQaroFetchEvents::~CQaroFetchEvents() = default;

// Exactly one source may be set: m_initial before the first answer, m_results after ParseData has
// dropped m_initial. With both or neither the result is null, and Execute and ParseData return
// kStopped. Being a copy, it stays valid while ParseData replaces m_results.
std::shared_ptr<CQaroStartSessionResult> CQaroFetchEvents::GetSessionParams() const {
  const CQaroStartSessionResult* current = nullptr;
  if (m_results && m_initial == nullptr) {
    current = m_results.get();
  } else if (m_initial != nullptr && !m_results) {
    current = m_initial;
  }
  if (current == nullptr) return nullptr;
  auto copy = std::make_shared<CQaroStartSessionResult>(current->GetCreator());
  copy->ts = current->ts;
  copy->aimsid = current->aimsid;
  copy->fetchBaseURL = current->fetchBaseURL;
  copy->wellKnownUrls = current->wellKnownUrls;
  return copy;
}

XOBRA_CString CQaroFetchEvents::SplitAddress(const XOBRA_CString& fetchBaseUrl, QaroParams& pairs) {
  pairs.clear();
  const std::u16string_view text = fetchBaseUrl.View();
  const std::size_t q = text.find(u'?');
  if (q == std::u16string_view::npos) return XOBRA_CString();
  // The map sorts the pairs by name, so "b=2&a=1&b=3" comes out as a=1, b=2. A piece without "="
  // becomes a value under the empty name. Nothing is percent-decoded here.
  std::map<std::string, std::string> sorted;
  std::size_t pos = q + 1;
  while (pos < text.size()) {
    std::size_t end = text.find(u'&', pos);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view pair = text.substr(pos, end - pos);
    const std::size_t eq = pair.find(u'=');
    std::string name;
    std::string value;
    if (eq == std::u16string_view::npos) {
      value = platform::Utf16ToUtf8(pair);
    } else {
      name = platform::Utf16ToUtf8(pair.substr(0, eq));
      value = platform::Utf16ToUtf8(pair.substr(eq + 1));
    }
    sorted.emplace(std::move(name), std::move(value));  // of equal names the first wins
    pos = end + 1;
  }
  for (auto& [name, value] : sorted) pairs.emplace_back(name, value);
  return XOBRA_CString(text.substr(0, q));
}

// The host must equal that of a configured address, and the scheme must be the same as there or
// https. A service configured with http may therefore move to https, but one configured with https
// alone is not followed to http.
bool CQaroFetchEvents::IsTrustedAddress(const XOBRA_CString& address) {
  const auto target = SchemeAndHost(address.View());
  if (target.second.empty() || (target.first != u"http" && target.first != u"https")) return false;
  for (const XOBRA_CString& base : {QaroApiUrl(), QaroApiSecureUrl()}) {
    const auto configured = SchemeAndHost(base.View());
    if (!configured.second.empty() && configured.second == target.second &&
        (configured.first == target.first || target.first == u"https"))
      return true;
  }
  return false;
}

int CQaroFetchEvents::Execute() {
  std::shared_ptr<CQaroStartSessionResult> params = GetSessionParams();
  if (!params) return QaroResult::kStopped;
  QaroParams pairs;
  const XOBRA_CString address = SplitAddress(params->fetchBaseURL, pairs);
  // No address to ask: a transport failure, so the loop pauses.
  if (address.IsEmpty()) return QaroResult::kTransport;
  // The session id goes only to the configured service.
  if (!IsTrustedAddress(address)) return QaroResult::kUnreadable;

  // 15 bits shifted up by 16, with 16 low bits below them, give 0 to 2147483647, so the number is
  // never negative.
  static thread_local std::minstd_rand random(static_cast<std::uint32_t>(platform::Clock::MonotonicTicks()));
  const std::string r = std::to_string(static_cast<std::int32_t>((random() & 0x7FFF) << 16 | (random() & 0xFFFF)));

  std::string description = QaroUtf8(address) + "?f=xml&r=" + r + "&timeout=" + kServerTimeout;
  QaroParams list;
  list.reserve(4 + pairs.size());
  list.emplace_back("f", "xml");
  list.emplace_back("r", r);
  list.emplace_back("timeout", kServerTimeout);
  list.emplace_back("peek", "0");
  for (const auto& pair : pairs) {
    list.push_back(pair);
    if (pair.first == "aimsid") description += "&" + pair.first + "=" + pair.second;
  }
  m_description = XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(description)));

  auto loader = std::make_unique<XOBRA_CHttpDataLoader>(address, XOBRA_CHttpDataLoader::kGet, false);
  for (const auto& pair : list) loader->AddParam(pair);
  if (IsStopped()) return QaroResult::kStopped;

  // Pacing: the next request not before the answer's time to next fetch.
  if (m_lastAnswerTick != 0 && m_results) {
    // The unsigned 32-bit difference survives a wrap of the tick: from 4294967290 to 10 it is 16.
    // With timeToNextFetch 500 and 120 ms gone, the wait is 380 ms; zero or less sends at once.
    // Waiting on the stop event lets a stop end the pause early.
    const std::int64_t elapsed = static_cast<std::uint32_t>(TickMs() - m_lastAnswerTick);
    const std::int64_t wait = static_cast<std::int64_t>(m_results->timeToNextFetch) - elapsed;
    if (wait > 0 && platform::sync::Wait(m_stopEvent.get(), static_cast<std::uint32_t>(wait)) ==
                        platform::sync::kWaitObject0)
      return QaroResult::kStopped;
  }

  loader->SetReceiveTimeout(m_receiveTimeoutMs);
  if (loader->Execute(m_stopEvent) != 0) {
    if (IsStopped()) return QaroResult::kStopped;
    RecordHttpError(0, m_description, XOBRA_CString(u"network"));
    return QaroResult::kTransport;
  }
  // Taken before the status is looked at, so an answer with a bad status also restarts the pause,
  // while a transport failure keeps the old tick. Zero stands for no answer yet, so a real zero
  // becomes 1.
  m_lastAnswerTick = TickMs();
  if (m_lastAnswerTick == 0) m_lastAnswerTick = 1;
  if (IsStopped()) return QaroResult::kStopped;
  const XOBRA_CString status = loader->GetResponseCode();
  if (!(status == u"200")) {
    RecordHttpError(0, m_description, status);
    return QaroResult::kHttpStatus;
  }
  return ParseResponseBytes(loader->GetResponseBytes());
}

int CQaroFetchEvents::ParseResponse(const XOBRA_CString& body) {
  XMLTag root(nullptr);
  if (!root.Parse(body)) return QaroResult::kUnreadable;
  return ParseEnvelope(root);
}

int CQaroFetchEvents::ParseResponseBytes(std::string_view body) {
  XMLTag root(nullptr);
  // ParseBytes gets a 32-bit length, so a longer body is refused before the cast could cut its
  // size down.
  if (body.size() > UINT32_MAX || !root.ParseBytes(body.data(), static_cast<std::uint32_t>(body.size())))
    return QaroResult::kUnreadable;
  return ParseEnvelope(root);
}

int CQaroFetchEvents::ParseEnvelope(XMLTag& root) {
  if (root.NameView() != u"response") return QaroResult::kUnreadable;
  XMLTag* statusTag = root.FindChildTag(u"statusCode");
  if (statusTag == nullptr) return QaroResult::kUnreadable;
  // Tested before the status is used, so a stop seen here leaves no error record and no new
  // results.
  if (IsStopped()) return QaroResult::kStopped;
  const XOBRA_CString statusText = statusTag->GetValue();
  const std::int32_t status = QaroParseInt32(statusText.View());
  if (status != 200) RecordHttpError(1, m_description, statusText);
  if (status == 200) {
    XMLTag* data = root.FindChildTag(u"data");
    if (data == nullptr) return QaroResult::kUnreadable;
    return ParseData(data);
  }
  // 401 and 460 have codes of their own and keep the service's text as it is. Other statuses give
  // 9 and add the number: "Busy" with 500 becomes "Busy statusCode = 500". Without a statusText
  // tag m_errorText is not touched.
  XMLTag* explanation = root.FindChildTag(u"statusText");
  if (status == 401 || status == 460) {
    if (explanation != nullptr) m_errorText = explanation->GetValue();
    return status == 401 ? 10 : 51;
  }
  if (explanation != nullptr) {
    XOBRA_CString text = explanation->GetValue();
    text += u" statusCode = ";
    text += statusText;
    m_errorText = text;
  }
  return 9;
}

int CQaroFetchEvents::ParseData(XMLTag* data) {
  std::shared_ptr<CQaroStartSessionResult> params = GetSessionParams();
  if (!params || params->GetCreator() == nullptr) return QaroResult::kStopped;
  // The new object becomes the one source for GetSessionParams, so m_initial has to be cleared
  // along with this. It happens before the parsing: if that fails, the next Execute still has the
  // copied aimsid and an address to ask.
  m_results = std::make_shared<CQaroFetchEventsResults>(*params);
  m_initial = nullptr;
  return m_results->ParseData(data);
}
