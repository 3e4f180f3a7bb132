/*
 * Searches and edits the list of stored logins and carries it to and from a value container. A
 * record is identified by its protocol and login together, which is how lookup, activation and
 * merging find it. Update merges a container into the list and Serialize writes the list out, one
 * entry per record. Null records are skipped in the searches, and most methods of CRootLogins
 * treat a missing list as an empty one.
 */
#include "GUI/login/root_logins.h"

#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;

// Valid indexes run from 0 to Size() - 1: with two records index 2 throws, and on an empty list
// every index does.
void CLoginDataList::RemoveAt(std::uint32_t index) {
  if (index >= items_->Size()) throw platform::OutOfBoundsException();
  items_->RemoveAt(index);
}

// Compares the login alone, so if two networks use the same one, the first in list order is
// returned. Gives -1 when nothing matches.
std::int32_t CLoginDataList::IndexOf(const String& login) const {
  const std::uint32_t n = items_->Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = items_->GetAt(i);
    if (r && r->Login() == login) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Both parts must match, which keeps equal logins of different networks apart.
std::int32_t CLoginDataList::IndexOf(const String& protocol, const String& login) const {
  const std::uint32_t n = items_->Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = items_->GetAt(i);
    if (r && r->Login() == login && r->GetProtocol() == protocol) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Returns null for a protocol it does not know; Update relies on this to skip such entries. A new
// network needs a line here.
Ref<CLoginData> CRootLogins::CreateLoginData(const String& protocol) {
  if (protocol == u"tazu") return platform::make<CTazuLoginData>();
  if (protocol == u"velkin") return platform::make<CVelkinLoginData>();
  return nullptr;
}

// Stricter than HasActiveLogin: the same record must be active, have a password and also be marked
// to keep it.
bool CRootLogins::HasAutoLogin() const {
  const std::uint32_t n = logins_ ? logins_->Size() : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = logins_->GetAt(i);
    if (r && r->Active() && r->SavePassword() && !r->Password().IsEmpty()) return true;
  }
  return false;
}

bool CRootLogins::HasActiveLogin() const {
  const std::uint32_t n = logins_ ? logins_->Size() : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = logins_->GetAt(i);
    if (r && r->Active() && !r->Password().IsEmpty()) return true;
  }
  return false;
}

// Does not ask for a password, so it may return a record for which HasActiveLogin is false.
Ref<CLoginData> CRootLogins::GetActiveLogin() const {
  const std::uint32_t n = logins_ ? logins_->Size() : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    Ref<CLoginData> r = logins_->GetAt(i);
    if (r && r->Active()) return r;
  }
  return nullptr;
}

Ref<CLoginData> CRootLogins::FindLoginData(const String& protocol, const String& login) const {
  if (!logins_) return nullptr;
  const std::int32_t i = logins_->IndexOf(protocol, login);
  return i < 0 ? nullptr : logins_->GetAt(static_cast<std::uint32_t>(i));
}

// Makes the matching record active and all others inactive. The result tells whether the record
// was found, not whether some login is active now.
bool CRootLogins::SetActiveLogin(const Ref<CLoginData>& record) {
  if (!logins_) return false;
  bool found = false;
  const String protocol = record ? record->GetProtocol() : String();
  const String login = record ? record->Login() : String();
  const std::uint32_t n = logins_->Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = logins_->GetAt(i);
    if (!r) continue;
    // Matching is by identity, not by object, so a separate copy of a stored record works as well.
    // A null record matches nothing.
    const bool match = record && r->GetProtocol() == protocol && r->Login() == login;
    r->Active(match);
    found = found || match;
  }
  // Falls back to the first record: with three logins and a record that is not among them, the
  // loop clears all three, the first becomes active and false is returned.
  if (!found && n > 0) {
    if (Ref<CLoginData> first = logins_->GetAt(0)) first->Active(true);
  }
  return found;
}

// Merges and never removes: records that the container does not mention stay in the list. Entries
// that are not containers, or lack a string protocol or login, are passed over.
void CRootLogins::Update(const Container& container) {
  if (!container || !logins_) return;
  for (auto pair = container->First(); pair; pair = container->Next()) {
    auto entry = platform::as<CValueContainer>(pair->Value());
    if (!entry) continue;
    auto protocol = platform::try_unbox<String>(entry->GetValue(u"protocol"));
    auto login = platform::try_unbox<String>(entry->GetValue(u"login"));
    if (!protocol || !login) continue;
    const std::int32_t i = logins_->IndexOf(*protocol, *login);
    // A known record is refreshed in place, so it keeps its position and others who hold it see
    // the new values.
    if (i >= 0) {
      logins_->GetAt(static_cast<std::uint32_t>(i))->ReadFrom(entry);
      continue;
    }
    Ref<CLoginData> record = CreateLoginData(*protocol);
    if (!record) continue;
    record->ReadFrom(entry);
    logins_->Append(record);
  }
}

// Joins both parts of the identity: protocol "tazu" and login "100" give "tazu:100". Update does
// not take this key apart; it reads both values from the entry.
String CRootLogins::EntryKey(const CLoginData& record) {
  return String(record.GetProtocol().Str() + u":" + record.Login().Str());
}

// Writes each record into an entry of its own. Keys already in the container that belong to no
// record are left there, so a caller who wants an exact copy of the list passes an empty
// container.
void CRootLogins::Serialize(const Container& container) const {
  if (!container || !logins_) return;
  const std::uint32_t n = logins_->Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Ref<CLoginData> r = logins_->GetAt(i);
    if (!r) continue;
    auto entry = platform::make<CValueContainer>();
    r->WriteTo(entry);
    container->SetValue(EntryKey(*r), entry);
  }
}

}  // namespace GUI
