// The accounts' web links: the product account's profile and mailbox, the
// second network's profile.
#include "GUI/model/base_im.h"

namespace GUI {

using platform::String;

void CVelkinIM::OpenProfilePage() { CheckNotDisposed(); }

void CVelkinIM::OpenMailbox(const String&, bool) { CheckNotDisposed(); }

void CTazuIM::OpenProfilePage() { CheckNotDisposed(); }

}  // namespace GUI
