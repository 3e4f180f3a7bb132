// GUI::CRootLogins: the owner of the stored logins (one per GUI IM
// container), their look-ups and active-login rules, and the exchange with
// the core in the stored-login list container (one entry per record, the
// value being the record's stored-login container).
//  - Update merges the core's list: each entry (a container with "protocol"
//    and "login") re-reads the stored record of that network and login in
//    place, or a new record of the protocol is appended; entries that are
//    not containers, lack either key or name an unknown protocol are
//    skipped; no record is ever removed.
//  - Serialize writes every record, in list order, under a key made of its
//    protocol word and login ("velkin:123", "tazu:123"), so the same login
//    on both networks gives two entries (the core reads only the values).
// UI thread only; failures: none thrown.
#pragma once

#include "GUI/login/login_data_list.h"

namespace GUI {

class CRootLogins : public platform::Object {
 public:
  using Container = platform::Ref<CValueContainer>;

  CRootLogins() : logins_(platform::make<CLoginDataList>()) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CRootLogins"; }

  platform::Ref<CLoginDataList> Logins() const { return logins_; }
  void Logins(platform::Ref<CLoginDataList> list) { logins_ = std::move(list); }

  // A new empty record of "tazu" or "velkin" (exact word), else null; not
  // added to the list.
  virtual platform::Ref<CLoginData> CreateLoginData(const platform::String& protocol);
  virtual platform::Ref<CLoginData> CreateVelkinLoginData() { return CreateLoginData(u"velkin"); }
  // Some record is Active, keeps its password and has a non-empty one.
  virtual bool HasAutoLogin() const;
  // Some record is Active with a non-empty password.
  virtual bool HasActiveLogin() const;
  // The first Active record, or null.
  virtual platform::Ref<CLoginData> GetActiveLogin() const;
  virtual platform::Ref<CLoginData> FindLoginData(const platform::String& protocol, const platform::String& login) const;
  // Makes the records of the same network and login active and every other
  // one inactive; when none matched, the first record becomes active and
  // the answer is false (also for an empty list).
  virtual bool SetActiveLogin(const platform::Ref<CLoginData>& record);

  void Update(const Container& container);
  void Serialize(const Container& container) const;

  // The key Serialize files a record under.
  static platform::String EntryKey(const CLoginData& record);

 private:
  platform::Ref<CLoginDataList> logins_;
};

}  // namespace GUI
