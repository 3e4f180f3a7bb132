/*
 * Fills the buddy list records from XML: the permission and event data records look up their one
 * child directly, while a group reads its fields through a table.
 */
#include "core/tazu/qarotype/buddy_list.h"

namespace qarotype {

int GroupPermissions::Parse(XMLTag* element) {
  // Without this child the text held before stays, and the result is still 0.
  if (XMLTag* child = QaroFind(element, u"permission")) permission = QaroText(child);
  return 0;
}

int UserPermissions::Parse(XMLTag* element) {
  if (XMLTag* child = QaroFind(element, u"permission")) permission = QaroText(child);
  return 0;
}

int Group::Parse(XMLTag* element) {
  using R = Group;
  static const QaroField<R> kFields[] = {
      QaroF<&R::name>(u"name"),
      QaroF<&R::collapsed>(u"collapsed"),
      QaroF<&R::recent>(u"recent"),
      QaroF<&R::bot>(u"bot"),
      QaroF<&R::shared>(u"shared"),
      QaroF<&R::smart>(u"smart"),
      QaroF<&R::imserv>(u"imserv"),
      QaroF<&R::service>(u"service"),
      QaroF<&R::groupPermissions>(u"groupPermissions"),
      QaroF<&R::userPermissions>(u"userPermissions"),
      QaroF<&R::buddies>(u"buddies"),
  };
  return QaroParseFields(*this, element, kFields);
}

int BuddyListEventData::Parse(XMLTag* element) {
  // The leading "::" limits the call to overloads at global scope; ones declared inside qarotype
  // are not considered.
  if (XMLTag* child = QaroFind(element, u"groups")) ::QaroReadValue(groups, child);
  return 0;
}

}  // namespace qarotype
