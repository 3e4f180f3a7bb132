// CQaroSendSpamReport: a complaint about a message received from a contact
// of the Tazu network, sent to the network's complaint service.
//
// The complaint is a small XML document written compactly:
//   <head><message type="0" uin_spam=".." uin_from=".." message_time=".."
//   current_time=".." text=".."/><client name="TazuMetro"/></head>
// (attribute values escaped by the XML writer). Its UTF-8 bytes are padded
// with blanks to the next whole 8-byte block (a whole block when already a
// multiple of 8), enciphered with Blowfish in ECB mode under a key made of
// the setting "tazu_complaint_key" followed by the decimal number of whole
// days since 1970-01-01 UTC (so the key changes at 00:00 UTC), then written
// as text with ASCII letters and digits kept and every other byte as "%XX".
// That text is the one form value "xml" of an HTTPS POST to
// "<tazu_complaint_url>/complaint/tazu". The answer is JSON: "success" true
// gives 0; anything else (false, missing, not a boolean, no JSON object, an
// empty body), a stop before sending and a transport failure give -1. The
// HTTP status is not looked at. No error record is kept.
//
// The current time is read once (platform::Clock) for "current_time" and
// the key's day number. Synchronous, one thread; the request keeps its own
// copies of the texts and of the login record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/tazu/qaro/qaro_base_request.h"

namespace QaroSettingsKeys {
// The complaint service's base address.
inline constexpr const char16_t* kComplaintUrl = u"tazu_complaint_url";
inline constexpr const char16_t* kComplaintUrlDefault = u"https://complaint.tazu.net";
// The constant the complaint key starts with, shared with the service.
inline constexpr const char16_t* kComplaintKey = u"tazu_complaint_key";
inline constexpr const char16_t* kComplaintKeyDefault = u"{5C3A1E07-9B2D-4F6A-8E14-7D0B2C9F3A61}";
}  // namespace QaroSettingsKeys

class CQaroSendSpamReport : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/complaint/tazu";
  static constexpr const char16_t* kClientName = u"TazuMetro";

  CQaroSendSpamReport(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, const XOBRA_CString& text,
                      const XOBRA_CString& spammer, const XOBRA_CString& messageTime);
  ~CQaroSendSpamReport() override;

  // 0 for a JSON object with "success" true, else -1.
  int ParseResponse(const XOBRA_CString& body) override;
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroSendSpamReport"); }

  // The pieces of Execute, for `nowSeconds` (Unix seconds).
  XOBRA_CString BuildComplaint(std::int64_t nowSeconds) const;
  static std::string BuildKey(std::int64_t nowSeconds);
  // The UTF-8 bytes padded with blanks to n + 8 - n % 8.
  static std::vector<std::uint8_t> Pad(const std::string& bytes);
  static std::vector<std::uint8_t> Encipher(const std::vector<std::uint8_t>& padded, const std::string& key);
  // The form value of the whole complaint at `nowSeconds`.
  std::string BuildFormValue(std::int64_t nowSeconds) const;
  static XOBRA_CString Url();

 private:
  XOBRA_CString m_text;
  XOBRA_CString m_spammer;
  XOBRA_CString m_messageTime;
};
