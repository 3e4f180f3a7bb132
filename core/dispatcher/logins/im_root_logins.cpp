/*
 * Keeps an ordered list of shared login records and carries it between the GUI's containers, the
 * stored XML and the start of sessions. Both readers append, so reading twice into one list
 * doubles its records. Merge and UpdateLogin locate records through Find, which hands back the
 * list's own object, so a change made through the result is a change of the list; both end in Save
 * when something differed. Position matters, because Find and GetActiveLogin stop at the first
 * match and CreateIM falls back to the front. Add stores whatever pointer it gets, so the loops
 * allow for null entries.
 */
#include "core/dispatcher/logins/im_root_logins.h"

#include "core/dispatcher/settings/settings_logins.h"
#include "platform/core/box.h"

using platform::Ref;
using platform::String;
using platform::data::XmlElement;
using platform::data::XmlNodeList;

bool XOBRA_CIMRootLogins::CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                                   XOBRA_CMessageQueue* rootQueue) {
  if (m_logins.empty()) return false;
  // With records A, B and C where B and C are active, B is chosen; with none active, A is.
  XOBRA_CIMLoginDataPtr chosen = GetActiveLogin();
  if (!chosen) chosen = m_logins.front();
  if (chosen) chosen->CreateIM(container, rootDispatcher, rootQueue);
  // True tells only that the list had an entry, not that a session was started.
  return true;
}

void XOBRA_CIMRootLogins::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  for (const XOBRA_CIMLoginDataPtr& record : m_logins) {
    if (!record) continue;
    auto recordContainer = platform::make<GUI::CValueContainer>();
    record->WriteToContainer(recordContainer);
    // Keyed by network and login: one login kept on both networks is two
    // accounts, and keying by the login alone would keep only the last.
    XOBRA_CString key = record->GetProtocol();
    // Protocol "tazu" and login "user1" give the key "tazu:user1".
    key += u":";
    key += record->GetLogin();
    container->SetValue(key.ToPlatformString(), recordContainer);
  }
}

void XOBRA_CIMRootLogins::ReadFromContainer(const ContainerRef& container) {
  if (!container) return;
  for (auto pair = container->First(); pair; pair = container->Next()) {
    auto entry = platform::as<GUI::CValueContainer>(pair->Value());
    if (!entry) continue;
    Ref<platform::Object> protocol = entry->GetValue(String(u"protocol"));
    // The type is checked before unboxing, so an entry whose protocol is missing or is not a
    // string is skipped.
    if (!platform::is_box_of<String>(protocol)) continue;
    // The protocol has to be known first, because Create needs it to make the record that then
    // reads the remaining fields. Unlike LoadFromXml, this path also keeps a record whose login is
    // empty.
    XOBRA_CIMLoginDataPtr record =
        XOBRA_CIMLoginData::Create(XOBRA_CString(platform::unbox<String>(protocol).View()));
    if (!record) continue;
    record->ReadFromContainer(entry);
    m_logins.push_back(record);
  }
}

void XOBRA_CIMRootLogins::SaveToXml(const ElementRef& element) const {
  if (!element) return;
  for (const XOBRA_CIMLoginDataPtr& record : m_logins) {
    // LoadFromXml drops records without a login, so writing them would only leave dead elements.
    if (!record || record->GetLogin().IsEmpty()) continue;
    // An XML node belongs to the document that creates it, so the new element comes from the owner
    // document of its future parent.
    Ref<XmlElement> recordElement = element->OwnerDocument()->CreateElement(String(kRootElement));
    element->AppendChild(recordElement);
    record->SaveToListXml(recordElement);
  }
}

void XOBRA_CIMRootLogins::LoadFromXml(const ElementRef& element) {
  if (!element) return;
  Ref<XmlNodeList> nodes = element->SelectNodes(String(kRootElement));
  const std::uint32_t count = nodes ? nodes->Length() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto node = platform::as<XmlElement>(nodes->Item(i));
    // Attribute "i" is what Create receives as the protocol name; without it no record can be made
    // from the element.
    if (!node || !node->HasAttribute(String(u"i"))) continue;
    XOBRA_CIMLoginDataPtr record = XOBRA_CIMLoginData::Create(XOBRA_CString(node->GetAttribute(String(u"i")).View()));
    if (!record) continue;
    record->LoadFromXml(node);
    if (!record->GetLogin().IsEmpty()) m_logins.push_back(record);
  }
}

void XOBRA_CIMRootLogins::Add(const XOBRA_CIMLoginDataPtr& record) { m_logins.push_back(record); }

XOBRA_CIMLoginDataPtr XOBRA_CIMRootLogins::Find(const XOBRA_CIMLoginDataPtr& record) const {
  for (const XOBRA_CIMLoginDataPtr& mine : m_logins) {
    if (mine && mine->IsSameAccount(record)) return mine;
  }
  return nullptr;
}

XOBRA_CIMLoginDataPtr XOBRA_CIMRootLogins::GetActiveLogin() const {
  for (const XOBRA_CIMLoginDataPtr& record : m_logins) {
    if (record && record->IsActive()) return record;
  }
  return nullptr;
}

bool XOBRA_CIMRootLogins::SetActiveLogin(const XOBRA_CIMLoginDataPtr& record) {
  bool matched = false;
  // The loop does not stop at the first match, since the records after it still have to be
  // switched off. When nothing matches, all records end up inactive and the result is false.
  for (const XOBRA_CIMLoginDataPtr& mine : m_logins) {
    if (!mine) continue;
    const bool same = mine->IsSameAccount(record);
    mine->SetActive(same);
    matched = matched || same;
  }
  return matched;
}

void XOBRA_CIMRootLogins::ClearActive() {
  for (const XOBRA_CIMLoginDataPtr& record : m_logins) {
    if (record) record->SetActive(false);
  }
}

XOBRA_CIMRootLoginsPtr XOBRA_CIMRootLogins::Clone() const {
  auto copy = std::make_shared<XOBRA_CIMRootLogins>();
  for (const XOBRA_CIMLoginDataPtr& record : m_logins) {
    // Copying the pointers would leave both lists sharing their records; CloneShared gives the new
    // list objects of its own. Null entries are not carried over.
    if (record) copy->m_logins.push_back(record->CloneShared());
  }
  return copy;
}

namespace {

// The GUI's list of an account's children is the list: a child it names
// that the record has keeps its record (and session data) with the password
// and save flag the GUI gives, a new one joins, the others go. True when
// anything changed.
bool MergeChildren(XOBRA_CIMLoginData& mine, const XOBRA_CIMLoginData& gui) {
  // Comparing the sizes catches removals, which the loop below cannot see: with A and B here and
  // only A in the GUI's list, A matches unchanged, but 2 against 1 reports the change. When B is
  // swapped for C the sizes agree, and the failed search for C reports it.
  bool changed = mine.GetChildren().size() != gui.GetChildren().size();
  // The result is collected apart, in the GUI's order, because the old children are still searched
  // while it grows.
  XOBRA_CIMLoginData::ChildList merged;
  for (const XOBRA_CIMLoginDataPtr& wanted : gui.GetChildren()) {
    if (!wanted) continue;
    XOBRA_CIMLoginDataPtr kept;
    for (const XOBRA_CIMLoginDataPtr& child : mine.GetChildren()) {
      if (child && child->GetProtocol() == wanted->GetProtocol() && child->GetLogin() == wanted->GetLogin()) {
        kept = child;
        break;
      }
    }
    if (!kept) {
      merged.push_back(wanted);
      changed = true;
      continue;
    }
    if (!(kept->GetPassword() == wanted->GetPassword())) {
      kept->SetPassword(wanted->GetPassword());
      changed = true;
    }
    if (kept->IsSavePassword() != wanted->IsSavePassword()) {
      kept->SetSavePassword(wanted->IsSavePassword());
      changed = true;
    }
    merged.push_back(kept);
  }
  mine.SetChildren(std::move(merged));
  return changed;
}

}  // namespace

void XOBRA_CIMRootLogins::Merge(const XOBRA_CIMRootLoginsPtr& guiLogins) {
  if (!guiLogins) return;
  // Clearing the flags first means that only records the GUI marks as active are active
  // afterwards.
  ClearActive();
  bool changed = false;

  // Accounts the GUI no longer keeps leave the list.
  for (auto it = m_logins.begin(); it != m_logins.end();) {
    // Removing an entry from a vector invalidates its iterator, so the loop goes on from the one
    // erase returns and steps forward only when the entry stays.
    if (!guiLogins->Find(*it)) {
      it = m_logins.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }

  for (const XOBRA_CIMLoginDataPtr& guiRecord : guiLogins->m_logins) {
    if (!guiRecord) continue;
    XOBRA_CIMLoginDataPtr mine = Find(guiRecord);
    if (!mine) {
      // The GUI's record object itself joins the list, so from here on it is shared with guiLogins
      // and not a copy.
      m_logins.push_back(guiRecord);
      changed = true;
      continue;
    }
    if (!(mine->GetPassword() == guiRecord->GetPassword())) {
      mine->SetPassword(guiRecord->GetPassword());
      // Session data obtained with the old password must not outlive it.
      mine->ClearSession();
      changed = true;
    }
    if (mine->IsSavePassword() != guiRecord->IsSavePassword()) {
      mine->SetSavePassword(guiRecord->IsSavePassword());
      changed = true;
    }
    if (mine->IsActive() != guiRecord->IsActive()) {
      mine->SetActive(guiRecord->IsActive());
      changed = true;
    }
    if (mine->IsFromRegistration() != guiRecord->IsFromRegistration()) {
      mine->SetFromRegistration(guiRecord->IsFromRegistration());
      changed = true;
    }
    // A GUI record without a child list leaves the children as they are; the check has to come
    // first, or such a record would empty them.
    if (guiRecord->HasChildList() && MergeChildren(*mine, *guiRecord)) changed = true;
  }

  // Saving once at the end hands the store the finished list, not one state per changed field.
  if (changed) Save();
}

bool XOBRA_CIMRootLogins::UpdateLogin(const XOBRA_CIMLoginDataPtr& record) {
  XOBRA_CIMLoginDataPtr mine = Find(record);
  if (!mine) return false;
  // UpdateFrom tells whether a field really differed, so an identical record causes no save. The
  // result below means "account found", not "account changed".
  if (mine->UpdateFrom(*record)) Save();
  return true;
}

void XOBRA_CIMRootLogins::Save() const {
  // Without a settings store nothing is saved and no error is reported. The clone keeps later
  // edits of this list away from the records the store is given.
  std::shared_ptr<XOBRA_ILoginSettings> store = XOBRA_GetLoginSettings();
  if (store) store->SaveRootLogins(Clone());
}
