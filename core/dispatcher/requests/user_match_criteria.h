// The user search criteria: XOBRA_CUserMatchCriteria (the user ids asked
// for and the network's result holder) and XOBRA_CUserMatchCriteriaSearch
// (ages, country, gender, online flag, names and the paging position). One
// search record serves the people search ("gui_request_type_usersearch",
// session SearchUsers) and the contact-info request
// ("gui_request_type_contact_info", session GetContactInfo). The found users
// reach the GUI through the network code's own events; the record only
// carries the criteria and the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/requests/request_result.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CUserMatchCriteria : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_CUserMatchCriteria(const platform::Guid& requestId);
  ~XOBRA_CUserMatchCriteria() override;

  const XOBRA_CString& GetUserId() const { return m_userId; }
  const std::vector<XOBRA_CString>& GetUserIds() const { return m_userIds; }
  // Makes `id` the user id and appends it to the user ids.
  void AddUserId(const XOBRA_CString& id);
  const std::shared_ptr<XOBRA_IRequestResult>& GetResultHolder() const { return m_result; }
  void AttachResultHolder(std::shared_ptr<XOBRA_IRequestResult> result) { m_result = std::move(result); }

 protected:
  XOBRA_CString m_userId;
  std::vector<XOBRA_CString> m_userIds;
  std::shared_ptr<XOBRA_IRequestResult> m_result;
};

class XOBRA_CUserMatchCriteriaSearch : public XOBRA_CUserMatchCriteria {
 public:
  // Network error codes with texts of their own.
  static constexpr std::int32_t kErrorNotFound = 17;
  static constexpr std::int32_t kErrorWrongRequest = 38;
  static constexpr std::int32_t kErrorNotFound2 = 48;

  explicit XOBRA_CUserMatchCriteriaSearch(const platform::Guid& requestId);
  ~XOBRA_CUserMatchCriteriaSearch() override;

  // "gui_request_id"; for a non-zero error code "usersearch_error_type": 17
  // and 48 "usersearch_error_not_found", 38 "usersearch_error_wrong_request",
  // any other "usersearch_error_generic".
  void WriteToContainer(const ContainerRef& container) const override;
  // Each key only when present with its kind: "usersearch_id" (added to
  // the user ids), "usersearch_country", "usersearch_age_max",
  // "usersearch_age_min", "usersearch_gender", "usersearch_position",
  // "usersearch_online", "usersearch_nick", "usersearch_name",
  // "usersearch_family". Cancel and retry are not read; the container is not
  // kept.
  void ReadControl(const ContainerRef& container) override;
  // The request id.
  virtual platform::Guid GetSearchId() const;

  // "min-max" when both ages are at least 1, else empty.
  XOBRA_CString GetAgeRangeText() const;
  // "1" for online users only, else "0".
  XOBRA_CString GetOnlineText() const;
  // The number of results to skip, signed decimal.
  XOBRA_CString GetPositionText() const;
  XOBRA_CString GetNick() const { return m_nick; }
  XOBRA_CString GetFirstName() const { return m_firstName; }
  XOBRA_CString GetLastName() const { return m_lastName; }

  std::int32_t GetMaxAge() const { return m_maxAge; }
  std::int32_t GetMinAge() const { return m_minAge; }
  const XOBRA_CString& GetCountry() const { return m_country; }
  // -1 when the request names none.
  std::int32_t GetGender() const { return m_gender; }
  bool IsOnlineOnly() const { return m_onlineOnly; }
  std::int32_t GetPosition() const { return m_position; }

 private:
  std::int32_t m_maxAge = 0;
  std::int32_t m_minAge = 0;
  XOBRA_CString m_country;
  std::int32_t m_gender = -1;
  bool m_onlineOnly = true;
  std::int32_t m_position = 0;
  XOBRA_CString m_nick;
  XOBRA_CString m_firstName;
  XOBRA_CString m_lastName;
};
