// The Tazu session's directory: user search, contact profiles and the
// suggested contacts with their once-a-day refresh.
#include <utility>

#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/tazu/qarotype/member_dir.h"
#include "core/tazu/tazu_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace {

bool EqualsNoCase(const XOBRA_CString& text, const char16_t* word) { return text.CompareNoCase(word) == 0; }

}  // namespace

std::int32_t XOBRA_CTazuIM::PhoneKindOfDirectoryType(const XOBRA_CString& type) {
  if (type == u"home") return 4;
  if (type == u"work") return 1;
  if (type == u"mobile") return 3;
  return 2;
}

std::shared_ptr<XOBRA_CUserInfo> XOBRA_CTazuIM::UserInfoFromProfile(const qarotype::MemberDirProfile& profile) {
  auto info = std::make_shared<XOBRA_CUserInfo>();
  info->SetNick(profile.friendlyName);
  info->SetFirstName(profile.firstName);
  info->SetLastName(profile.lastName);
  info->SetBirthDate(profile.birthDate);
  info->SetImageUrl(profile.buddyIconUrl);
  for (const qarotype::Phone& phone : profile.phones) info->AddPhone(PhoneKindOfDirectoryType(phone.type), phone.phone);
  info->SetGender(EqualsNoCase(profile.gender, u"male") ? 1 : 0);
  return info;
}

std::shared_ptr<XOBRA_CCLContact> XOBRA_CTazuIM::ContactFromDirectoryEntry(const qarotype::MemberDirInfo& entry) {
  const qarotype::MemberDirProfile& profile = entry.profile;
  std::shared_ptr<XOBRA_CCLContact> contact = CreateContact(CreateUserStatus(StatusFromOnlineFlag(profile.online)));
  contact->SetLogin(profile.aimId);
  contact->SetNick(profile.friendlyName);
  contact->SetAvatarUrl(GetAvatarUrl(profile.aimId, false));
  contact->SetBigAvatarUrl(GetAvatarUrl(profile.aimId, true));
  contact->SetUserInfo(UserInfoFromProfile(profile));
  return contact;
}

// ---- search ----

bool XOBRA_CTazuIM::SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& criteria) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings())
    settings->IncrementStatCounter(this, kCounterSearch);
  if (!criteria) return false;
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> record = criteria;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSearchMemberDir(record); });
}

void XOBRA_CTazuIM::OnSearchResults(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria) {
  if (!criteria || !m_rootDispatcher) return;
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  auto results = std::dynamic_pointer_cast<qarotype::MemberDirSearchResults>(criteria->GetResultHolder());
  if (results && !results->entries.empty()) {
    XOBRA_CContactsTree tree(this);
    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(XOBRA_CString(kSearchGroupKey));
    group->SetNick(XOBRA_CString(kSearchGroupKey));
    group->SetService(kServiceTazu);
    tree.InsertItem(group);
    for (const qarotype::MemberDirInfo& entry : results->entries) {
      std::shared_ptr<XOBRA_CCLContact> contact = ContactFromDirectoryEntry(entry);
      contact->SetService(IsPortalMailLogin(contact->GetLogin()) ? kServiceVelkin : kServiceTazu);
      tree.AddContact(contact, group);
    }
    auto found = platform::make<GUI::CValueContainer>();
    tree.WriteToContainerWithInfo(found);
    container->SetValue(u"search_results", found);
    container->SetValue(u"search_results_total_count", platform::box<std::int32_t>(results->total));
  } else {
    container->SetValue(u"search_results", platform::make<GUI::CValueContainer>());
    container->SetValue(u"search_results_total_count", platform::box<std::int32_t>(0));
  }
  criteria->WriteToContainer(container);
  m_rootDispatcher->OnRequestResult(this, container);
}

// ---- profiles ----

bool XOBRA_CTazuIM::GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& criteria) {
  if (!criteria) return false;
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> record = criteria;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoProfileMemberDir(record); });
}

void XOBRA_CTazuIM::OnContactInfo(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria,
                                  std::shared_ptr<qarotype::MemberDirSearchResults> results) {
  if (!criteria || !m_rootDispatcher) return;
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  if (results && !results->entries.empty()) {
    const qarotype::MemberDirProfile& profile = results->entries.front().profile;
    std::shared_ptr<XOBRA_CUserInfo> info = UserInfoFromProfile(profile);
    info->SetLogin(profile.aimId);
    info->SetEmail(profile.validatedEmail);
    if (!profile.homeAddress.empty()) {
      const qarotype::Address& home = profile.homeAddress.front();
      info->SetHomeCity(home.city);
      info->SetHomeState(home.state);
      info->SetHomeCountry(home.country);
    }
    auto data = platform::make<GUI::CValueContainer>();
    info->WriteToContainer(data);
    container->SetValue(u"contact_info", data);
  } else if (!criteria->IsFailed()) {
    // An answer without a profile is a failed fetch, still answered.
    criteria->SetResult(XOBRA_CUserMatchCriteriaSearch::kErrorNotFound);
  }
  criteria->WriteToContainer(container);
  m_rootDispatcher->OnRequestResult(this, container);
}

// ---- suggestions ----

bool XOBRA_CTazuIM::GetSuggestions(const std::shared_ptr<XOBRA_CSuggestOperationData>& request) {
  if (!request) return false;
  std::shared_ptr<XOBRA_CSuggestOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoGetSuggestedContacts(record); });
}

bool XOBRA_CTazuIM::RefreshSuggestionsIfDue() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  const platform::String key = (GetStorageKey() + kSuggestTimeKey).ToPlatformString();
  const std::int64_t now = platform::Clock::NowTicks();
  if (settings) {
    if (std::optional<std::int64_t> last = platform::try_unbox<std::int64_t>(settings->GetValue(key))) {
      // A time ahead of now (a clock set back) does not block for ever.
      if (*last <= now && now - *last < kSuggestionIntervalTicks) return false;
    }
  }
  if (!IsConnected()) return false;
  auto record = std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid());
  if (!GetSuggestions(record)) return false;
  if (settings) settings->SetValue(key, platform::box(now));
  return true;
}

void XOBRA_CTazuIM::OnSuggestions(std::shared_ptr<XOBRA_CSuggestOperationData> record) {
  if (!record) return;
  // A GUI request (the refresh's own record has the empty id) gets its
  // answer, a failure included.
  const bool fromGui = record->GetRequestId() != platform::Guid();
  auto results = std::dynamic_pointer_cast<qarotype::MemberDirSearchResults>(record->GetResultHolder());
  if (results && !record->IsFailed()) {
    std::shared_ptr<XOBRA_CCLGroup> suggestions = std::make_shared<XOBRA_CCLGroup>();
    suggestions->SetLogin(XOBRA_CString(kSuggestionGroupKey));
    suggestions->SetNick(XOBRA_CString(kSuggestionGroupKey));
    suggestions->SetService(kServiceTazu);
    if (m_serviceList.FindGroup(XOBRA_CString(kSuggestionGroupKey)))
      (void)m_serviceList.RemoveGroup(XOBRA_CString(kSuggestionGroupKey));
    m_serviceList.InsertItem(suggestions);
    for (const qarotype::MemberDirInfo& entry : results->entries) {
      if (entry.profile.aimId.IsEmpty()) continue;
      std::shared_ptr<XOBRA_CCLContact> contact = ContactFromDirectoryEntry(entry);
      if (!entry.profile.online) contact->SetStatus(CreateUserStatus(0));
      contact->SetSuggestion(true);
      const std::int32_t mutual = record->FindLogin(contact->GetLogin());
      if (std::shared_ptr<XOBRA_CUserInfo> info = contact->GetUserInfo()) info->SetMutualCount(mutual < 0 ? 0 : mutual);
      m_serviceList.AddContact(contact, suggestions);
    }
    if (m_rootDispatcher) {
      auto container = platform::make<GUI::CValueContainer>();
      WriteLoginData(container);
      auto data = platform::make<GUI::CValueContainer>();
      suggestions->WriteToContainerWithInfo(data);
      container->SetValue(u"contacts_suggest", data);
      m_rootDispatcher->OnContactListReceived(this, container);
    }
    (void)SaveContactList(1);
  }
  if (fromGui) ReportRequestResult(record);
}
