// QaroEventRecord: the shape shared by the records of the event stream: the
// event's kind as sent ("type") and its payload ("eventData") read into the
// data record of the concrete event class. Reading follows CQaroObject's
// rules. Event records are held through a shared pointer made for the
// concrete class and handed between threads without copying; nobody writes
// them after the hand-over.
#pragma once

#include "core/tazu/qarotype/qaro_object.h"

namespace qarotype {

template <class Data>
class QaroEventRecord : public CQaroObject {
 public:
  int Parse(XMLTag* element) override {
    if (element == nullptr) return 0;
    if (XMLTag* child = QaroFind(element, u"type")) type = QaroText(child);
    if (XMLTag* child = QaroFind(element, u"eventData")) (void)eventData.Parse(child);
    return 0;
  }

  XOBRA_CString type;
  Data eventData;
};

}  // namespace qarotype
