/*
 * Ties the elements of a permit/deny answer to their members; parsing into a used record replaces
 * pdMode but extends the four lists.
 */
#include "core/tazu/qarotype/permit_deny.h"

namespace qarotype {

int PDResultsGet::Parse(XMLTag* element) {
  using R = PDResultsGet;
  static const QaroField<R> kFields[] = {
      QaroF<&R::pdMode>(u"pdMode"),
      QaroF<&R::allows>(u"allows"),
      QaroF<&R::blocks>(u"blocks"),
      QaroF<&R::ignores>(u"ignores"),
      QaroF<&R::dontWantToKnows>(u"dontWantToKnows"),
  };
  return QaroParseFields(*this, element, kFields);
}

}  // namespace qarotype
