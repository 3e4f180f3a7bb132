// qarotype records of the account's buddy list: BuddyListEvent (an event
// of the stream, or the answer of the presence request), its
// BuddyListEventData (the groups in document order), Group (name,
// properties, permission lists, buddies in document order) and the two
// one-word permission records. Reading follows CQaroObject's rules. Plain
// values; a group copies its lists item by item.
#pragma once

#include <cstdint>
#include <vector>

#include "core/tazu/qarotype/presence.h"
#include "core/tazu/qarotype/qaro_event.h"

namespace qarotype {

class GroupPermissions final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString permission;
};

class UserPermissions final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString permission;
};

class Group final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString name;  // the group's name and identifier
  bool collapsed = false;
  bool recent = false;
  bool bot = false;
  bool shared = false;
  std::int32_t smart = 0;
  XOBRA_CString imserv;
  XOBRA_CString service;  // the outside service whose contacts it holds
  std::vector<GroupPermissions> groupPermissions;
  std::vector<UserPermissions> userPermissions;
  std::vector<Presence> buddies;
};

class BuddyListEventData final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  std::vector<Group> groups;
};

// "type" is "buddylist" for events of the stream.
class BuddyListEvent final : public QaroEventRecord<BuddyListEventData> {};

}  // namespace qarotype
