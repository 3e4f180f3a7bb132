// XOBRA_CContactOperationData: the one record of the five requests that
// change or query one contact: remove it, move it to another group, set its
// name and phone numbers, change the user's permission lists for it
// (ignore, invisible, visible) and fetch the permission list. The record
// reads every field any of them may carry; each network operation uses the
// fields it needs. The target (GetLogin) is the contact's login.
#pragma once

#include <cstdint>
#include <map>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CContactOperationData : public XOBRA_CBaseOperationData {
 public:
  // Phone kinds (keys of the pairs of "contact_phonelist").
  static constexpr std::int32_t kPhoneSms = 0;    // "contact_phone_sms"
  static constexpr std::int32_t kPhoneWork = 1;   // "contact_phone_work"
  static constexpr std::int32_t kPhoneOther = 2;  // "contact_phone_other" and any other key
  static constexpr std::int32_t kPhoneHome = 3;   // "contact_phone_home"

  // Permission kinds ("operation_contact_permition_type").
  static constexpr std::int32_t kNoPermission = -1;  // none read
  static constexpr std::int32_t kAddIgnore = 4;
  static constexpr std::int32_t kRemoveIgnore = 5;
  static constexpr std::int32_t kAddInvisible = 6;
  static constexpr std::int32_t kRemoveInvisible = 7;
  static constexpr std::int32_t kAddVisible = 8;
  static constexpr std::int32_t kRemoveVisible = 9;

  // Numbers by kind, ascending; numbers of one kind in the order read.
  using PhoneMap = std::multimap<std::int32_t, XOBRA_CString>;

  explicit XOBRA_CContactOperationData(const platform::Guid& requestId);
  ~XOBRA_CContactOperationData() override;

  // "gui_request_id"; "operation_contact_error_type" =
  // "operation_contact_error_generic" for any non-zero error code.
  void WriteToContainer(const ContainerRef& container) const override;
  // Each key only when present: "operation_contact_target" (the target),
  // "operation_contact_srcgroup", "operation_contact_destgroup",
  // "operation_contact_friendlyname", "contact_phonelist" (a list of
  // key/value pairs, the value's text form being the number) and
  // "operation_contact_permition_type" (a known text sets the kind, another
  // leaves it). A phone list that is not a list of pairs is refused whole:
  // no phone is taken and the record is failed, so the request is not half
  // carried out. The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetSourceGroup() const { return m_sourceGroup; }
  const XOBRA_CString& GetDestinationGroup() const { return m_destinationGroup; }
  const XOBRA_CString& GetFriendlyName() const { return m_friendlyName; }
  const PhoneMap& GetPhones() const { return m_phones; }
  // 4 to 9, or kNoPermission: the permission change must not act on the
  // latter.
  std::int32_t GetPermissionKind() const { return m_permissionKind; }
  bool HasPermissionKind() const { return m_permissionKind != kNoPermission; }
  // For the permission change, before the network acts: true when a
  // permission kind was read; otherwise the record is refused (failed) and
  // the answer is false, so a request without a known kind is reported as
  // failed instead of being carried out.
  bool RequirePermissionKind();

 private:
  // Reads the phone list into `phones`; false when an item is not a pair.
  static bool ReadPhoneList(const platform::Ref<platform::Object>& value, PhoneMap& phones);

  XOBRA_CString m_sourceGroup;
  XOBRA_CString m_destinationGroup;
  XOBRA_CString m_friendlyName;
  PhoneMap m_phones;
  std::int32_t m_permissionKind = kNoPermission;
};
