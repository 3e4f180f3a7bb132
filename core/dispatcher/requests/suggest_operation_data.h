// XOBRA_CSuggestOperationData: the request for contact suggestions
// ("gui_request_type_get_suggestions"), handed to the session's
// GetSuggestions. The network code attaches its result holder (whose count
// goes back to the GUI) and the login index it builds from the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/dispatcher/requests/request_result.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CSuggestOperationData : public XOBRA_CBaseOperationData {
 public:
  using LoginIndex = std::unordered_map<XOBRA_CString, std::int32_t>;

  // Suggestions asked for when the request names no number.
  static constexpr std::int32_t kDefaultNumber = 21;

  explicit XOBRA_CSuggestOperationData(const platform::Guid& requestId);
  ~XOBRA_CSuggestOperationData() override;

  // "contacts_suggest_number" = the count of the result holder (0 when the
  // network attached none); "gui_request_id"; the generic error key for a
  // non-zero error code.
  void WriteToContainer(const ContainerRef& container) const override;
  // "contacts_suggest_number" (Int32) when present. The container is not
  // kept.
  void ReadControl(const ContainerRef& container) override;

  // The value stored for `login` in the login index; -1 when the login is
  // not there or no index is attached.
  std::int32_t FindLogin(const XOBRA_CString& login) const;

  std::int32_t GetNumber() const { return m_number; }
  const std::shared_ptr<XOBRA_IRequestResult>& GetResultHolder() const { return m_result; }
  void AttachResultHolder(std::shared_ptr<XOBRA_IRequestResult> result) { m_result = std::move(result); }
  const std::shared_ptr<LoginIndex>& GetLoginIndex() const { return m_loginIndex; }
  void SetLoginIndex(std::shared_ptr<LoginIndex> index) { m_loginIndex = std::move(index); }

 private:
  std::int32_t m_number = kDefaultNumber;
  std::shared_ptr<XOBRA_IRequestResult> m_result;
  std::shared_ptr<LoginIndex> m_loginIndex;
};
