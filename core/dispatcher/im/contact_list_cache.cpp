/*
 * Saves the session's two contact trees as TLV files in the account folder and loads them back for
 * the GUI. Loading parses each file into a temporary tree and assigns it to the session's tree
 * only when parsing succeeded, so a damaged file leaves the list in memory as it was. The contact
 * list decides the result of both operations, while the service list is optional.
 */
#include "core/dispatcher/im/contact_list_cache.h"

#include "core/dispatcher/im/xobra_im.h"

#include <memory>

#include "core/dispatcher/im/session_parts_host.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/cl_group.h"
#include "core/model/contacts_tree.h"
#include "core/model/model_values.h"
#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"

namespace {

XOBRA_CString CacheFileName(XOBRA_ISessionPartsHost& session, const char16_t* name) {
  XOBRA_CString folder = session.GetAccountFolder();
  // The empty name makes WriteTree and ReadTree refuse the file; without this check the name would
  // become "/cntlst", a path at the file system's root.
  if (folder.IsEmpty()) return {};
  return folder + u"/" + name;
}

// The tree under tag 0: its save time (now) and its groups.
bool WriteTree(XOBRA_ISettings& settings, const XOBRA_CString& fileName, XOBRA_CContactsTree& tree) {
  if (fileName.IsEmpty()) return false;
  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);
  return settings.SaveTLVFile(fileName, root);
}

// A new tree of the session filled from the file; empty when the file cannot
// be read or is damaged.
std::shared_ptr<XOBRA_CContactsTree> ReadTree(XOBRA_ISettings& settings, const XOBRA_CString& fileName,
                                              XOBRA_ISessionPartsHost& session) {
  if (fileName.IsEmpty()) return nullptr;
  auto root = std::make_shared<CTLV_Object>();
  if (!settings.LoadTLVFile(fileName, root)) return nullptr;
  auto tree = std::make_shared<XOBRA_CContactsTree>(session.GetSessionObject());
  if (!tree->ReadFromTLV(root)) return nullptr;
  return tree;
}

}  // namespace

bool XOBRA_SaveContactList(XOBRA_ISessionPartsHost& session, std::int32_t mode) {
  if (mode != 0 && mode != 1 && mode != 2) return false;
  auto settings = XOBRA_GetSettings();
  if (!settings) return false;
  // The result is dropped on purpose of the mode rules: a service list that cannot be written
  // neither stops the contact list nor changes the answer.
  if (mode != 0) WriteTree(*settings, CacheFileName(session, XOBRA_kServiceListFile), session.GetServiceListTree());
  return WriteTree(*settings, CacheFileName(session, XOBRA_kContactListFile), session.GetContactListTree());
}

bool XOBRA_LoadContactList(XOBRA_ISessionPartsHost& session) {
  auto settings = XOBRA_GetSettings();
  if (!settings) return false;
  auto container = platform::make<GUI::CValueContainer>();
  session.WriteLoginData(container);

  auto contacts = ReadTree(*settings, CacheFileName(session, XOBRA_kContactListFile), session);
  if (!contacts) return false;
  XOBRA_CContactsTree& contactList = session.GetContactListTree();
  contactList.Assign(contacts);
  auto tree = platform::make<GUI::CValueContainer>();
  // Written from the session's tree after Assign, not from the temporary one, so the report shows
  // what the session now holds.
  contactList.WriteToContainer(tree);
  container->SetValue(u"contacts_tree", xobra_model::AsValue(tree));

  // When this file cannot be read, the report goes out without the two service keys and the
  // session's service list keeps its content.
  if (auto services = ReadTree(*settings, CacheFileName(session, XOBRA_kServiceListFile), session)) {
    XOBRA_CContactsTree& serviceList = session.GetServiceListTree();
    serviceList.Assign(services);
    if (auto ignore = serviceList.FindGroup(XOBRA_CCLGroup::kIgnoreGroup)) {
      auto c = platform::make<GUI::CValueContainer>();
      ignore->WriteToContainer(c);
      container->SetValue(u"contacts_ignore", xobra_model::AsValue(c));
    }
    if (auto suggest = serviceList.FindGroup(XOBRA_CCLGroup::kSuggestGroup)) {
      auto c = platform::make<GUI::CValueContainer>();
      suggest->WriteToContainerWithInfo(c);
      container->SetValue(u"contacts_suggest", xobra_model::AsValue(c));
    }
  }

  // The session's trees are filled by now, so a session without a root dispatcher still loads its
  // lists and answers true.
  if (auto* root = session.GetRootDispatcher()) root->OnContactListReceived(session.GetSessionObject(), container);
  return true;
}
