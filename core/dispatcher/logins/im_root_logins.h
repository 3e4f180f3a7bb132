// XOBRA_CIMRootLogins: the list of the top-level login records, the accounts
// the user keeps in the application, each with its child records. The IM
// container owns one list: filled from the stored logins at start, merged
// with the list the GUI sends, written back to the GUI in the container form
// and asked to start the sessions of its active record.
//
// Forms: the container form maps "protocol:login" of each record to the
// record's own container (readers go by the entry's own fields); the stored form is one "root_login" element per record (with a
// login) below a given element, each holding the record's list form.
//
// Whenever Merge or UpdateLogin change the list, a clone of it goes to the
// settings store to be saved (XOBRA_GetLoginSettings). The list takes no
// lock: the IM container's list lives on the root thread, and the settings
// store works on fresh lists and clones under its own lock.
#pragma once

#include <memory>
#include <vector>

#include "core/dispatcher/logins/im_login_data.h"

class XOBRA_CIMRootLogins;
using XOBRA_CIMRootLoginsPtr = std::shared_ptr<XOBRA_CIMRootLogins>;

class XOBRA_CIMRootLogins {
 public:
  using RecordList = std::vector<XOBRA_CIMLoginDataPtr>;
  using ElementRef = XOBRA_CIMLoginData::ElementRef;
  using ContainerRef = XOBRA_CIMLoginData::ContainerRef;

  // Element name of one record in the stored form.
  static constexpr const char16_t* kRootElement = u"root_login";

  XOBRA_CIMRootLogins() = default;
  virtual ~XOBRA_CIMRootLogins() = default;

  // Starts the sessions of the first active record (of the first record when
  // none is active) and of its children; false for an empty list.
  virtual bool CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                        XOBRA_CMessageQueue* rootQueue);

  // Each record's container form under "protocol:login".
  void WriteToContainer(const ContainerRef& container) const;
  // Appends the records of a container form, in the container's order of
  // entries; entries without a known "protocol" are skipped.
  void ReadFromContainer(const ContainerRef& container);
  // One "root_login" element per record with a non-empty login.
  void SaveToXml(const ElementRef& element) const;
  // Appends the records of the "root_login" children that have a known
  // protocol and a non-empty login.
  void LoadFromXml(const ElementRef& element);

  void Add(const XOBRA_CIMLoginDataPtr& record);
  // The first record of the same account, or empty.
  XOBRA_CIMLoginDataPtr Find(const XOBRA_CIMLoginDataPtr& record) const;
  // The first active record, or empty.
  XOBRA_CIMLoginDataPtr GetActiveLogin() const;
  // Makes every record of the same account active and every other one
  // inactive; true when a record matched. Nothing is saved.
  bool SetActiveLogin(const XOBRA_CIMLoginDataPtr& record);
  void ClearActive();
  // A new list of copies of every record.
  XOBRA_CIMRootLoginsPtr Clone() const;
  // Takes the GUI's list: accounts it lacks are removed, new ones added,
  // password and flags of the others taken over; saves when that changed
  // anything.
  void Merge(const XOBRA_CIMRootLoginsPtr& guiLogins);
  // Updates the stored record of the same account from `record` and saves
  // when that changed it; false when the account is not in the list.
  bool UpdateLogin(const XOBRA_CIMLoginDataPtr& record);

  const RecordList& GetLogins() const { return m_logins; }
  bool IsEmpty() const { return m_logins.empty(); }

 private:
  // Hands a clone of the list to the settings store.
  void Save() const;

  RecordList m_logins;
};
