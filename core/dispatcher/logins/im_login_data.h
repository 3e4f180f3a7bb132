// XOBRA_CIMLoginData: the core's record of one account of one network
// (login, password, nick, avatar addresses, flags and child accounts), the
// abstract base of XOBRA_CVelkinLogin and XOBRA_CTazuLogin.
//
// A record has two outward forms: the container form (a GUI::CValueContainer
// with long keys, in which the GUI and the core exchange stored logins) and
// the stored form (an XML element with short attribute names, in which the
// settings store keeps them). Secrets go into the stored form only sealed
// for the current user (protected_value.h).
//
// Each record is also a session factory: CreateIM starts its network's
// session (or hands the record to the running one) and then its children's.
//
// Records are held by shared pointers and own their children through the
// list; a copy shares the children. A record takes no lock: it is changed by
// one thread at a time (the root thread, or the settings store under its
// lock on a clone).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/logins/im_session_factory.h"
#include "core/model/session_calls.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/data/xml_dom.h"

class XOBRA_CIMLoginData;
using XOBRA_CIMLoginDataPtr = std::shared_ptr<XOBRA_CIMLoginData>;

class XOBRA_CIMLoginData {
 public:
  using ChildList = std::vector<XOBRA_CIMLoginDataPtr>;
  using ElementRef = platform::Ref<platform::data::XmlElement>;
  using ContainerRef = platform::Ref<GUI::CValueContainer>;

  // Protocol names of the two networks.
  static constexpr const char16_t* kVelkinProtocol = XOBRA_IIMSessionCalls::kVelkinProtocol;
  static constexpr const char16_t* kTazuProtocol = XOBRA_IIMSessionCalls::kTazuProtocol;
  // Element name of a child record in the stored form.
  static constexpr const char16_t* kChildElement = u"im_login";
  // Child records deeper than this below the record being read are skipped
  // (the forms come from storage and from the GUI; a nesting without end
  // must not exhaust the stack).
  static constexpr int kMaxChildDepth = 16;

  XOBRA_CIMLoginData& operator=(const XOBRA_CIMLoginData&) = delete;

  // --- virtual operations, in the order of the virtual table ---

  // Session factory: the base only runs every child's CreateIM in list
  // order; the network records first start their own session.
  virtual void CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                        XOBRA_CMessageQueue* rootQueue);
  // Writes the container form (children under "childs").
  virtual void WriteToContainer(const ContainerRef& container) const;
  // Writes the full stored form into `element`, children included.
  virtual void SaveToXml(const ElementRef& element) const;
  // Reads the container form, children included. A value of the wrong kind
  // throws the platform's cast exception.
  virtual void ReadFromContainer(const ContainerRef& container);
  // Reads the stored form, children included.
  virtual void LoadFromXml(const ElementRef& element);
  // The stored form as the root-login list writes it: the base writes the
  // stored form without the avatar addresses.
  virtual void SaveToListXml(const ElementRef& element) const;
  // "velkin" or "tazu".
  virtual XOBRA_CString GetProtocol() const = 0;
  // A copy of the record in a new shared pointer.
  virtual XOBRA_CIMLoginDataPtr CloneShared() const = 0;
  // A new copy of the same class.
  virtual std::unique_ptr<XOBRA_CIMLoginData> Clone() const = 0;
  // Forgets the network session data kept in the record.
  virtual void ClearSession() = 0;
  // The login as the network itself names the account.
  virtual XOBRA_CString GetInternalLogin() const = 0;
  virtual void SetInternalLogin(const XOBRA_CString& login) = 0;
  // Same login and protocol (exact comparison); false for an empty pointer.
  virtual bool IsSameAccount(const XOBRA_CIMLoginDataPtr& other) const;
  // Same account, but flags, password or nick differ.
  virtual bool HasChanges(const XOBRA_CIMLoginDataPtr& other) const;
  // Takes the other record's texts and save-password flag where they differ;
  // true when anything was copied.
  virtual bool UpdateFrom(const XOBRA_CIMLoginData& other);
  virtual ~XOBRA_CIMLoginData();

  // --- plain operations ---

  XOBRA_CString GetLogin() const { return m_login; }
  void SetLogin(const XOBRA_CString& login) { m_login = login; }
  XOBRA_CString GetNick() const { return m_nick; }
  void SetNick(const XOBRA_CString& nick) { m_nick = nick; }
  XOBRA_CString GetPassword() const { return m_password; }
  // Stores the password, then forgets the session data (ClearSession).
  void SetPassword(const XOBRA_CString& password);
  XOBRA_CString GetAvatarUrl() const { return m_avatarUrl; }
  void SetAvatarUrl(const XOBRA_CString& url) { m_avatarUrl = url; }
  XOBRA_CString GetBigAvatarUrl() const { return m_bigAvatarUrl; }
  void SetBigAvatarUrl(const XOBRA_CString& url) { m_bigAvatarUrl = url; }
  bool IsSavePassword() const { return m_savePassword; }
  void SetSavePassword(bool save) { m_savePassword = save; }
  bool IsFromRegistration() const { return m_fromRegistration; }
  void SetFromRegistration(bool value) { m_fromRegistration = value; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  // Appends a child account.
  void AddChild(const XOBRA_CIMLoginDataPtr& child) { m_children.push_back(child); }
  const ChildList& GetChildren() const { return m_children; }
  void SetChildren(ChildList children) { m_children = std::move(children); }
  // Whether ReadFromContainer found a list of children ("childs"), empty or
  // not: the list the GUI means, where a container without one leaves the
  // children as they are.
  bool HasChildList() const { return m_childListRead; }
  // The number the record got from the process-wide counter when it (or the
  // record it was copied from) was constructed.
  std::int32_t GetRecordNumber() const { return m_recordNumber; }
  // True when LoadFromXml found a secret of this record or of one of its
  // children in clear (the form an older build stored): the store then
  // writes the record again at once, so the clear value does not stay.
  bool ReadClearSecret() const;

  // A new empty record of the network named `protocol` ("tazu", "velkin";
  // exact comparison), or empty for any other name.
  static XOBRA_CIMLoginDataPtr Create(const XOBRA_CString& protocol);
  // The record stored in `element` (its class chosen by the attribute "i"),
  // or empty when the class is unknown or the login stays empty.
  static XOBRA_CIMLoginDataPtr CreateFromXml(const ElementRef& element);

 protected:
  XOBRA_CIMLoginData();
  XOBRA_CIMLoginData(const XOBRA_CIMLoginData& other);

  // The factory contract of the network records: find the running session of
  // this account; without one, create the network's session from a copy of
  // the record, add it to the container and visit the children; with one,
  // hand it a copy of the record (the children are not visited).
  void CreateNetworkIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                       XOBRA_CMessageQueue* rootQueue);

  // The base attributes "l" to "a" (without "w" and "wb" when
  // `withAvatars` is false).
  void WriteBaseAttributes(const ElementRef& element, bool withAvatars) const;

  // Stored-form helpers: whether the attribute exists, and its text.
  static bool ReadAttribute(const ElementRef& element, const char16_t* name, XOBRA_CString& value);
  static void SetAttribute(const ElementRef& element, const char16_t* name, const XOBRA_CString& value);
  // Opens a stored secret as XOBRA_TryUnprotectSecret does, noting a value
  // found in clear (see ReadClearSecret).
  bool ReadStoredSecret(const XOBRA_CString& stored, XOBRA_CString& clear);

  XOBRA_CString m_login;
  XOBRA_CString m_nick;
  XOBRA_CString m_password;
  XOBRA_CString m_avatarUrl;
  XOBRA_CString m_bigAvatarUrl;
  std::int32_t m_recordNumber;
  bool m_savePassword = false;
  bool m_fromRegistration = false;
  bool m_reserved = false;  // no meaning in the core; copied with the record
  bool m_active = false;
  bool m_clearSecretRead = false;  // set by LoadFromXml only
  bool m_childListRead = false;    // set by ReadFromContainer only
  ChildList m_children;

 private:
  static std::atomic<std::int32_t> s_recordCounter;
};
