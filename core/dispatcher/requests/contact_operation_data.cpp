/*
 * Turns a request container into the fields of one contact record and later reports the outcome
 * into another container. ReadControl copies the texts, then the phone list, then the permission
 * kind, matching names against two constant tables. A bad phone list fails the record at once,
 * whereas a missing permission kind is left for RequirePermissionKind, which the permission change
 * has to call before it acts.
 */
#include "core/dispatcher/requests/contact_operation_data.h"

#include "core/dispatcher/requests/request_values.h"

namespace {

struct Named {
  const char16_t* text;
  std::int32_t kind;
};

constexpr Named kPhoneKinds[] = {
    {u"contact_phone_sms", XOBRA_CContactOperationData::kPhoneSms},
    {u"contact_phone_work", XOBRA_CContactOperationData::kPhoneWork},
    {u"contact_phone_other", XOBRA_CContactOperationData::kPhoneOther},
    {u"contact_phone_home", XOBRA_CContactOperationData::kPhoneHome},
};

constexpr Named kPermissionKinds[] = {
    {u"operation_contact_add_ignore", XOBRA_CContactOperationData::kAddIgnore},
    {u"operation_contact_remove_ignore", XOBRA_CContactOperationData::kRemoveIgnore},
    {u"operation_contact_add_invisible", XOBRA_CContactOperationData::kAddInvisible},
    {u"operation_contact_remove_invisible", XOBRA_CContactOperationData::kRemoveInvisible},
    {u"operation_contact_add_visible", XOBRA_CContactOperationData::kAddVisible},
    {u"operation_contact_remove_visible", XOBRA_CContactOperationData::kRemoveVisible},
};

// Keys are compared as whole texts. One that matches no row still gets a kind: "contact_phone_fax"
// ends as kPhoneOther, 2, so its number is kept under that kind and the list is not refused.
std::int32_t PhoneKindOf(std::u16string_view key) {
  for (const Named& k : kPhoneKinds) {
    if (key == k.text) return k.kind;
  }
  return XOBRA_CContactOperationData::kPhoneOther;
}

}  // namespace

XOBRA_CContactOperationData::XOBRA_CContactOperationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CContactOperationData::~XOBRA_CContactOperationData() = default;

void XOBRA_CContactOperationData::ReadControl(const ContainerRef& container) {
  if (!container) return;
  using xobra_requests::ReadText;
  ReadText(container, u"operation_contact_target", m_login);
  ReadText(container, u"operation_contact_srcgroup", m_sourceGroup);
  ReadText(container, u"operation_contact_destgroup", m_destinationGroup);
  ReadText(container, u"operation_contact_friendlyname", m_friendlyName);

  if (auto list = container->GetValue(u"contact_phonelist")) {
    // Filled aside because ReadPhoneList may fail halfway: if the third item is not a pair, the
    // first two numbers are already in this map and are dropped with it, leaving m_phones
    // untouched.
    PhoneMap phones;
    if (ReadPhoneList(list, phones)) {
      // Adds to the numbers already held instead of replacing them, so reading a second container
      // into the same record accumulates.
      m_phones.insert(phones.begin(), phones.end());
    } else {
      // Reading goes on after the refusal, so a failed record can still hold a permission kind.
      SetResult(xobra_requests::kRequestRefused);
    }
  }

  XOBRA_CString permission;
  if (ReadText(container, u"operation_contact_permition_type", permission)) {
    for (const Named& k : kPermissionKinds) {
      if (permission == k.text) {
        m_permissionKind = k.kind;
        break;
      }
    }
  }
}

bool XOBRA_CContactOperationData::ReadPhoneList(const platform::Ref<platform::Object>& value, PhoneMap& phones) {
  auto list = platform::as<GUI::CObjectsCustomList>(value);
  if (!list) return false;
  // The list answers null both for a null item and at its end, so the walk
  // is bounded by its count: a null item is not a pair.
  const std::uint32_t count = list->GetCount();
  platform::Ref<platform::Object> item = list->First();
  for (std::uint32_t i = 0; i < count; ++i, item = list->Next()) {
    auto pair = platform::as<GUI::CValueContainerPair>(item);
    if (!pair) return false;
    const platform::Ref<platform::Object> number = pair->Value();
    // A pair without a value does not refuse the list; it is stored under its kind as an empty
    // number.
    const XOBRA_CString text(number ? number->ToString().View() : std::u16string_view());
    // A multimap places equal keys in insertion order, so two work numbers both stay, the first
    // read coming first.
    phones.emplace(PhoneKindOf(pair->Key().View()), text);
  }
  return true;
}

void XOBRA_CContactOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  xobra_requests::WriteCommonResult(container, m_requestId, m_errorCode);
}

// This check is apart from ReadControl because the other requests sharing the record, such as a
// move between groups, carry no permission and must not fail for that.
bool XOBRA_CContactOperationData::RequirePermissionKind() {
  if (HasPermissionKind()) return true;
  SetResult(xobra_requests::kRequestRefused);
  return false;
}
