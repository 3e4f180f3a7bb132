// CQaroFetchEvents: one long poll of the session's event stream. The
// address comes from the current session parameters' "fetchBaseURL": the
// part before "?" is requested (GET), followed by f=xml, a random r,
// timeout=1800000, peek=0 and the pairs of the address's own query sorted
// by name (as they stood). Before the first answer the initial parameters
// are used; after it, the newest answer's results (its "fetchBaseURL",
// "ts" and "timeToNextFetch"; session id and service addresses carry
// over). A request waits "timeToNextFetch" ms after the previous answer
// before it goes out.
//
// Checks before anything is sent: an address without "?" or with nothing
// before it answers 1 (a transport failure, so the loop pauses instead of
// spinning); an address whose scheme or host is not that of a configured
// web API endpoint answers 3 and nothing is sent, so the session id never
// reaches a foreign host.
//
// Result codes: the shared ones; 10 for status 401, 51 for 460, 9 for any
// other non-200 status; 3 also when "data", "fetchBaseURL" or
// "timeToNextFetch" is missing; -1 also without session parameters.
// Failures are kept as error records. One thread (the event thread).
//
// CQaroFetchEventsResults: the session parameters of one answer. Reading
// it hands every event of the answer to the connection thread through its
// owner (CTazuIMThreadFunctionReceiver): buddy lists at once, the presences
// of all presence events gathered into one buddy-list event posted after
// the answer's other events. Malformed events are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/requests/qaro_start_session.h"

class CTazuIMThreadFunctionReceiver;

class CQaroFetchEventsResults : public CQaroStartSessionResult {
 public:
  explicit CQaroFetchEventsResults(const CQaroStartSessionResult& params);
  int ParseData(XMLTag* data) override;
  // One "event" element; 0 for a known or skipped kind, -1 for an unknown
  // kind, 3 for a malformed element.
  int ParseEvent(XMLTag* element);

  std::int32_t timeToNextFetch = 0;
  std::shared_ptr<qarotype::BuddyListEvent> presenceBatch;

 private:
  CTazuIMThreadFunctionReceiver* Owner() const;

  // Presence events in the answer being read.
  std::size_t m_presenceEvents = 0;
};

class CQaroFetchEvents : public CQaroBaseRequest {
 public:
  static constexpr const char* kServerTimeout = "1800000";
  static constexpr int kDefaultReceiveTimeoutMs = 3600000;

  CQaroFetchEvents(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                   const CQaroStartSessionResult* initial, int receiveTimeoutMs = kDefaultReceiveTimeoutMs);
  ~CQaroFetchEvents() override;

  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The same answer as the body's bytes (UTF-8 unless its declaration
  // names another encoding), read without first widening the whole text.
  int ParseResponseBytes(std::string_view body);
  int ParseData(XMLTag* data);
  // A copy of the current parameters (results, else the initial ones), or
  // empty.
  std::shared_ptr<CQaroStartSessionResult> GetSessionParams() const;

  // Splits a fetch address into the requested address and its sorted pairs
  // (exposed for tests).
  static XOBRA_CString SplitAddress(const XOBRA_CString& fetchBaseUrl, QaroParams& pairs);
  // True when `address` has the scheme and host of a configured endpoint.
  static bool IsTrustedAddress(const XOBRA_CString& address);

 private:
  // Reads an answer parsed into `root`.
  int ParseEnvelope(XMLTag& root);

  const CQaroStartSessionResult* m_initial;
  std::shared_ptr<CQaroFetchEventsResults> m_results;
  std::uint32_t m_lastAnswerTick = 0;
  XOBRA_CString m_description;
  int m_receiveTimeoutMs;
};
