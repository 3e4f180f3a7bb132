/*
 * Orders contact lists in place for three strategies. Each one passes SortBy a function that reads
 * its keys and a comparison; SortBy moves the contacts into keyed rows, sorts the rows and moves
 * the contacts back. Null and disposed contacts are kept and get the lowest keys instead of being
 * read.
 */
#include "GUI/model/contact_sort_strategies.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "GUI/model/contact_info.h"
#include "GUI/model/status.h"
#include "platform/resources/calendar.h"
#include "platform/text/case_map.h"

namespace GUI {

using platform::Ref;

namespace {

// A contact with the keys its order reads, taken once for the sort.
struct Keyed {
  Ref<CContact> contact;
  // The lowest value as default puts a contact without a status or time after those that have one,
  // as both sort downwards.
  std::int32_t rank = std::numeric_limits<std::int32_t>::min();
  std::int64_t time = std::numeric_limits<std::int64_t>::min();
  std::int32_t mutual = 0;
  std::u16string name;
};

bool Usable(const Ref<CContact>& contact) { return contact && !contact->IsDisposed(); }

std::int32_t RankOf(const Ref<CContact>& contact) {
  if (!Usable(contact)) return std::numeric_limits<std::int32_t>::min();
  const Ref<CStatus> status = contact->Status();
  return status ? status->Id() : std::numeric_limits<std::int32_t>::min();
}

std::u16string NameOf(const Ref<CContact>& contact) {
  if (!Usable(contact)) return std::u16string();
  // Lowercased so that case doesn't affect the order.
  return platform::text::ToLower(contact->Nick().View());
}

std::int64_t TimeOf(const Ref<CContact>& contact) {
  if (!Usable(contact)) return std::numeric_limits<std::int64_t>::min();
  const CContact::Calendar time = contact->LastEventTime();
  return time ? time->GetDateTime() : std::numeric_limits<std::int64_t>::min();
}

std::int32_t MutualOf(const Ref<CContact>& contact) {
  // Lower than a real count of 0, so unusable entries come after contacts with no mutual friends.
  return Usable(contact) ? contact->Info()->iMutalFriends() : std::numeric_limits<std::int32_t>::min();
}

// Reads the keys `fill` sets, stable-sorts by `before`, writes the order back.
template <class Fill, class Before>
void SortBy(std::vector<Ref<CContact>>& members, Fill fill, Before before) {
  std::vector<Keyed> keyed;
  keyed.reserve(members.size());
  for (Ref<CContact>& contact : members) {
    Keyed k;
    k.contact = std::move(contact);
    // The contact must already be in the row, because fill reads its keys through it.
    fill(k);
    keyed.push_back(std::move(k));
  }
  // Stable, so rows with equal keys keep their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), before);
  for (std::size_t i = 0; i < keyed.size(); ++i) members[i] = std::move(keyed[i].contact);
}

}  // namespace

bool CContactListSortStrategy::SortContacts(std::vector<Ref<CContact>>&) { return false; }

bool CContactListNickAndStatusSort::SortContacts(std::vector<Ref<CContact>>& members) {
  SortBy(
      members,
      [](Keyed& k) {
        k.rank = RankOf(k.contact);
        k.name = NameOf(k.contact);
      },
      [](const Keyed& a, const Keyed& b) {
        // The higher status id comes first and the name only breaks ties: id 5 "zoe" precedes id 3
        // "ann".
        if (a.rank != b.rank) return a.rank > b.rank;
        return a.name < b.name;  // char16_t is unsigned: code units as numbers
      });
  return true;
}

bool CContactListNickStatusTimeSort::SortContacts(std::vector<Ref<CContact>>& members) {
  if (members.empty()) return true;
  SortBy(
      members,
      [](Keyed& k) {
        k.rank = RankOf(k.contact);
        k.time = TimeOf(k.contact);
        k.name = NameOf(k.contact);
      },
      [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        // Within one status, the latest event comes first.
        if (a.time != b.time) return a.time > b.time;
        return a.name < b.name;
      });
  return true;
}

// Counts 3, 7, 3 become 7, 3, 3, with the two equal contacts in their earlier order.
bool CContactListMutalSort::SortContacts(std::vector<Ref<CContact>>& members) {
  SortBy(
      members, [](Keyed& k) { k.mutual = MutualOf(k.contact); },
      [](const Keyed& a, const Keyed& b) { return a.mutual > b.mutual; });
  return true;
}

}  // namespace GUI
