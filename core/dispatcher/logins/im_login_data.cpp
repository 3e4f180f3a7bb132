/*
 * Converts account records to and from a container form and an XML form, and starts or refreshes
 * the network session of each record. Both readers work the same way: Create picks the class from
 * the stored protocol name, the new child reads its own entry through the same virtual method, and
 * it is then appended to m_children. A per-thread depth counter, shared by both readers, bounds
 * that recursion. Values absent from the input leave the fields as they were, so a reader can run
 * on a record that already holds data.
 */
#include "core/dispatcher/logins/im_login_data.h"

#include "core/dispatcher/logins/protected_value.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "platform/core/box.h"

using platform::Ref;
using platform::String;
using platform::data::IXmlNode;
using platform::data::XmlElement;
using platform::data::XmlNodeList;

std::atomic<std::int32_t> XOBRA_CIMLoginData::s_recordCounter{0};

namespace {

// How deep below the record being read the reader of children is, on this
// thread.
thread_local int t_childDepth = 0;

// Counting in a destructor keeps t_childDepth right when a reader leaves by the cast exception. A
// count left raised would make later reads on this thread drop children too early.
class ChildDepthGuard {
 public:
  ChildDepthGuard() { ++t_childDepth; }
  ~ChildDepthGuard() { --t_childDepth; }
  ChildDepthGuard(const ChildDepthGuard&) = delete;
  ChildDepthGuard& operator=(const ChildDepthGuard&) = delete;
};

String ToPlatform(const XOBRA_CString& s) { return s.ToPlatformString(); }

// A string value of the container: false when the key is absent or holds
// null; a value of another kind throws the platform's cast exception.
bool ReadContainerString(const GUI::CValueContainer& c, const char16_t* key, XOBRA_CString& value) {
  Ref<platform::Object> v = c.GetValue(String(key));
  if (!v) return false;
  value = XOBRA_CString(platform::unbox<String>(v).View());
  return true;
}

bool ReadContainerBool(const GUI::CValueContainer& c, const char16_t* key, bool& value) {
  Ref<platform::Object> v = c.GetValue(String(key));
  if (!v) return false;
  value = platform::unbox<bool>(v);
  return true;
}

// The protocol named by a child's container, or empty when it has none.
XOBRA_CString ContainerProtocol(const GUI::CValueContainer& c) {
  Ref<platform::Object> v = c.GetValue(String(u"protocol"));
  // A protocol value of another kind gives empty text here instead of a throw. Create then finds
  // no class, so this one child is skipped and its siblings are still read.
  if (!platform::is_box_of<String>(v)) return XOBRA_CString();
  return XOBRA_CString(platform::unbox<String>(v).View());
}

}  // namespace

// Relaxed order is enough: fetch_add gives concurrent constructors different numbers, and no other
// data is published through the counter.
XOBRA_CIMLoginData::XOBRA_CIMLoginData()
    : m_recordNumber(s_recordCounter.fetch_add(1, std::memory_order_relaxed)) {}

// Copies the child pointers, not the children, so a change made to a child through the copy shows
// in the original too. The record number and the two "read" flags are copied as well.
XOBRA_CIMLoginData::XOBRA_CIMLoginData(const XOBRA_CIMLoginData& other) = default;

XOBRA_CIMLoginData::~XOBRA_CIMLoginData() = default;

void XOBRA_CIMLoginData::SetPassword(const XOBRA_CString& password) {
  m_password = password;
  // ClearSession is virtual, so the derived record decides what to forget. The readers and
  // UpdateFrom assign m_password directly and do not come through here.
  ClearSession();
}

// --- session factory ---

void XOBRA_CIMLoginData::CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                                  XOBRA_CMessageQueue* rootQueue) {
  // Copy the list: a child's factory must not see it change under it.
  ChildList children = m_children;
  for (const XOBRA_CIMLoginDataPtr& child : children) {
    if (child) child->CreateIM(container, rootDispatcher, rootQueue);
  }
}

void XOBRA_CIMLoginData::CreateNetworkIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                                         XOBRA_CMessageQueue* rootQueue) {
  // Without a container the children are not visited either.
  if (container == nullptr) return;
  const XOBRA_IMSessionFactory factory = XOBRA_GetIMSessionFactory(GetProtocol());
  // The lookup and each hand-over get a fresh clone, so later changes to this record's own texts
  // and flags reach the session only when CreateIM runs again.
  std::shared_ptr<XOBRA_CIM> session = container->FindIMForLogin(CloneShared());
  if (!session) {
    // A missing factory function or an empty result adds no session, but the children below still
    // get their turn.
    if (factory.create) {
      std::shared_ptr<XOBRA_CIM> created = factory.create(CloneShared(), rootQueue, rootDispatcher);
      if (created) container->AddIM(created);
    }
    // The qualified name bypasses virtual dispatch and runs just the base loop over the children.
    // An unqualified call would enter the network record's override, which starts its own session
    // first, and could come back here without end when no session was created.
    XOBRA_CIMLoginData::CreateIM(container, rootDispatcher, rootQueue);
    return;
  }
  if (factory.setLoginData) factory.setLoginData(session, CloneShared());
}

// --- container form ---

void XOBRA_CIMLoginData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(String(u"login"), platform::box(ToPlatform(m_login)));
  container->SetValue(String(u"password"), platform::box(ToPlatform(m_password)));
  container->SetValue(String(u"url"), platform::box(ToPlatform(m_avatarUrl)));
  container->SetValue(String(u"urlb"), platform::box(ToPlatform(m_bigAvatarUrl)));
  container->SetValue(String(u"nick"), platform::box(ToPlatform(m_nick)));
  container->SetValue(String(u"protocol"), platform::box(ToPlatform(GetProtocol())));
  container->SetValue(String(u"login_from_registration"), platform::box(m_fromRegistration));
  container->SetValue(String(u"save_password"), platform::box(m_savePassword));
  container->SetValue(String(u"active"), platform::box(m_active));
  auto children = platform::make<GUI::CValueContainer>();
  for (const XOBRA_CIMLoginDataPtr& child : m_children) {
    if (!child) continue;
    auto childContainer = platform::make<GUI::CValueContainer>();
    child->WriteToContainer(childContainer);
    children->SetValue(ToPlatform(child->GetLogin()), childContainer);
  }
  // Written even when there are no children, so a record reading this container sees an empty list
  // rather than no list.
  container->SetValue(String(u"childs"), children);
}

void XOBRA_CIMLoginData::ReadFromContainer(const ContainerRef& container) {
  if (!container) return;
  ReadContainerString(*container, u"login", m_login);
  ReadContainerString(*container, u"password", m_password);
  ReadContainerString(*container, u"url", m_avatarUrl);
  ReadContainerString(*container, u"urlb", m_bigAvatarUrl);
  ReadContainerString(*container, u"nick", m_nick);
  ReadContainerBool(*container, u"login_from_registration", m_fromRegistration);
  ReadContainerBool(*container, u"save_password", m_savePassword);
  ReadContainerBool(*container, u"active", m_active);

  auto children = platform::as<GUI::CValueContainer>(container->GetValue(String(u"childs")));
  // The record first read runs at depth 0 and its children at 1. A record 16 levels down still
  // reads its own values but returns here, so level 17 is not created and HasChildList stays false
  // at level 16.
  if (!children || t_childDepth >= kMaxChildDepth) return;
  m_childListRead = true;
  ChildDepthGuard depth;
  for (auto pair = children->First(); pair; pair = children->Next()) {
    auto entry = platform::as<GUI::CValueContainer>(pair->Value());
    if (!entry) continue;
    // The class must be chosen before reading, because the protocol is fixed by the class and
    // ReadFromContainer does not read it.
    XOBRA_CIMLoginDataPtr child = Create(ContainerProtocol(*entry));
    if (!child) continue;
    child->ReadFromContainer(entry);
    m_children.push_back(child);
  }
}

// --- stored form ---

bool XOBRA_CIMLoginData::ReadAttribute(const ElementRef& element, const char16_t* name, XOBRA_CString& value) {
  // `value` is written only on success. An attribute that exists but is empty counts as found and
  // overwrites the field with empty text.
  auto attributes = element->Attributes();
  if (!attributes) return false;
  Ref<IXmlNode> node = attributes->GetNamedItem(String(name));
  if (!node) return false;
  value = XOBRA_CString(node->NodeValue().View());
  return true;
}

void XOBRA_CIMLoginData::SetAttribute(const ElementRef& element, const char16_t* name, const XOBRA_CString& value) {
  element->SetAttribute(String(name), ToPlatform(value));
}

void XOBRA_CIMLoginData::WriteBaseAttributes(const ElementRef& element, bool withAvatars) const {
  static const XOBRA_CString kOne(u"1");
  static const XOBRA_CString kZero(u"0");
  SetAttribute(element, u"l", m_login);
  // Without the save flag the attribute is still written, but empty; the password stays in the
  // record in memory.
  SetAttribute(element, u"p", m_savePassword ? XOBRA_ProtectSecret(m_password) : XOBRA_CString());
  SetAttribute(element, u"i", GetProtocol());
  if (withAvatars) {
    SetAttribute(element, u"w", m_avatarUrl);
    SetAttribute(element, u"wb", m_bigAvatarUrl);
  }
  SetAttribute(element, u"n", m_nick);
  SetAttribute(element, u"s", m_savePassword ? kOne : kZero);
  SetAttribute(element, u"f", m_fromRegistration ? kOne : kZero);
  SetAttribute(element, u"a", m_active ? kOne : kZero);
}

void XOBRA_CIMLoginData::SaveToXml(const ElementRef& element) const {
  if (!element) return;
  WriteBaseAttributes(element, true);
  for (const XOBRA_CIMLoginDataPtr& child : m_children) {
    if (!child) continue;
    // A DOM node must belong to the document it is inserted into, so the parent's own document
    // creates it.
    Ref<XmlElement> childElement = element->OwnerDocument()->CreateElement(String(kChildElement));
    element->AppendChild(childElement);
    child->SaveToXml(childElement);
  }
}

void XOBRA_CIMLoginData::SaveToListXml(const ElementRef& element) const {
  if (!element) return;
  WriteBaseAttributes(element, false);
  for (const XOBRA_CIMLoginDataPtr& child : m_children) {
    if (!child) continue;
    Ref<XmlElement> childElement = element->OwnerDocument()->CreateElement(String(kChildElement));
    element->AppendChild(childElement);
    // The list form is used at every level, so avatar addresses are left out of the whole subtree.
    child->SaveToListXml(childElement);
  }
}

void XOBRA_CIMLoginData::LoadFromXml(const ElementRef& element) {
  if (!element) return;
  XOBRA_CString text;
  if (ReadAttribute(element, u"l", text)) m_login = text;
  // A protected password that does not open here counts as absent.
  if (ReadAttribute(element, u"p", text)) ReadStoredSecret(text, m_password);
  if (ReadAttribute(element, u"w", text)) m_avatarUrl = text;
  if (ReadAttribute(element, u"wb", text)) m_bigAvatarUrl = text;
  if (ReadAttribute(element, u"n", text)) m_nick = text;
  // Exactly "1" means true: "0", empty text or "true" all give false, while a missing attribute
  // keeps the current flag.
  if (ReadAttribute(element, u"s", text)) m_savePassword = (text == u"1");
  if (ReadAttribute(element, u"f", text)) m_fromRegistration = (text == u"1");
  if (ReadAttribute(element, u"a", text)) m_active = (text == u"1");

  if (t_childDepth >= kMaxChildDepth) return;
  ChildDepthGuard depth;
  // A bare element name selects direct children only; grandchildren are picked up by each child's
  // own LoadFromXml.
  Ref<XmlNodeList> nodes = element->SelectNodes(String(kChildElement));
  const std::uint32_t count = nodes ? nodes->Length() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto node = platform::as<XmlElement>(nodes->Item(i));
    if (!node) continue;
    XOBRA_CString protocol;
    // An entry without a protocol is skipped together with everything below it.
    if (!ReadAttribute(node, u"i", protocol)) continue;
    XOBRA_CIMLoginDataPtr child = Create(protocol);
    if (!child) continue;
    child->LoadFromXml(node);
    m_children.push_back(child);
  }
}

bool XOBRA_CIMLoginData::ReadStoredSecret(const XOBRA_CString& stored, XOBRA_CString& clear) {
  // Noted before the opening is tried, and not reset by a later read.
  if (XOBRA_IsClearStoredSecret(stored)) m_clearSecretRead = true;
  return XOBRA_TryUnprotectSecret(stored, clear);
}

bool XOBRA_CIMLoginData::ReadClearSecret() const {
  if (m_clearSecretRead) return true;
  for (const XOBRA_CIMLoginDataPtr& child : m_children) {
    if (child && child->ReadClearSecret()) return true;
  }
  return false;
}

// --- comparison and update ---

bool XOBRA_CIMLoginData::IsSameAccount(const XOBRA_CIMLoginDataPtr& other) const {
  if (!other) return false;
  return m_login == other->m_login && GetProtocol() == other->GetProtocol();
}

bool XOBRA_CIMLoginData::HasChanges(const XOBRA_CIMLoginDataPtr& other) const {
  // False can also mean a different account, so it does not prove the records equal.
  if (!IsSameAccount(other)) return false;
  return m_savePassword != other->m_savePassword || m_fromRegistration != other->m_fromRegistration ||
         m_active != other->m_active || !(m_password == other->m_password) || !(m_nick == other->m_nick);
}

// Does not check for the same account; the login itself is copied. m_active and m_fromRegistration
// are not taken: if records differ only in m_active, HasChanges answers true, yet this returns
// false and leaves the flag.
bool XOBRA_CIMLoginData::UpdateFrom(const XOBRA_CIMLoginData& other) {
  bool changed = false;
  auto copy = [&changed](XOBRA_CString& mine, const XOBRA_CString& theirs) {
    if (!(mine == theirs)) {
      mine = theirs;
      changed = true;
    }
  };
  copy(m_login, other.m_login);
  copy(m_nick, other.m_nick);
  copy(m_password, other.m_password);
  copy(m_avatarUrl, other.m_avatarUrl);
  copy(m_bigAvatarUrl, other.m_bigAvatarUrl);
  if (m_savePassword != other.m_savePassword) {
    m_savePassword = other.m_savePassword;
    changed = true;
  }
  return changed;
}

// --- creation ---

XOBRA_CIMLoginDataPtr XOBRA_CIMLoginData::Create(const XOBRA_CString& protocol) {
  // Both readers build children through this function, so a new network needs its line here or its
  // entries are skipped on reading.
  if (protocol == kTazuProtocol) return std::make_shared<XOBRA_CTazuLogin>();
  if (protocol == kVelkinProtocol) return std::make_shared<XOBRA_CVelkinLogin>();
  return nullptr;
}

XOBRA_CIMLoginDataPtr XOBRA_CIMLoginData::CreateFromXml(const ElementRef& element) {
  if (!element) return nullptr;
  XOBRA_CString protocol;
  if (!ReadAttribute(element, u"i", protocol)) return nullptr;
  XOBRA_CIMLoginDataPtr record = Create(protocol);
  if (!record) return nullptr;
  record->LoadFromXml(element);
  // The login is known only after loading, so the test comes last. It covers the top record;
  // children are not tested for an empty login.
  if (record->GetLogin().IsEmpty()) return nullptr;
  return record;
}
