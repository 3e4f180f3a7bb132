// qarotype::PDResultsGet: the account's permit/deny mode and lists as the
// permit/deny read answers them ("data" of the answer). Each list takes the
// text of every child element of its element, whatever that element's
// name, in document order. Held through a shared pointer made for this
// class; a plain value.
#pragma once

#include <vector>

#include "core/tazu/qarotype/qaro_object.h"

namespace qarotype {

class PDResultsGet final : public CQaroObject {
 public:
  int Parse(XMLTag* element) override;

  XOBRA_CString pdMode;
  std::vector<XOBRA_CString> allows;           // may always see the user
  std::vector<XOBRA_CString> blocks;           // never see the user
  std::vector<XOBRA_CString> ignores;          // ignored
  std::vector<XOBRA_CString> dontWantToKnows;  // as the server names them
};

}  // namespace qarotype
