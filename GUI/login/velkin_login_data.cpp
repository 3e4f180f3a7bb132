// The product network's stored login: the account it makes.
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"

namespace GUI {

platform::Ref<CBaseIM> CVelkinLoginData::CreateIM() {
  return platform::make<CVelkinIM>(platform::Ref<CLoginData>(this));
}

}  // namespace GUI
