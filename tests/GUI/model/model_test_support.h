// Helpers of the account model's tests: accounts made from stored logins,
// and a recorder of PropertyChanged names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "platform/xaml/data/binding.h"

namespace model_test {

inline platform::Ref<GUI::CLoginData> VelkinLogin(const char16_t* login) {
  auto data = platform::make<GUI::CVelkinLoginData>();
  data->Login(login);
  return data;
}

inline platform::Ref<GUI::CLoginData> TazuLogin(const char16_t* login) {
  auto data = platform::make<GUI::CTazuLoginData>();
  data->Login(login);
  return data;
}

inline platform::Ref<GUI::CBaseIM> VelkinAccount(const char16_t* login = u"user@velkin.net") {
  return VelkinLogin(login)->CreateIM();
}

inline platform::Ref<GUI::CBaseIM> TazuAccount(const char16_t* login = u"123456") {
  return TazuLogin(login)->CreateIM();
}

// Collects the property names raised by one source, in order.
class ChangeRecorder {
 public:
  explicit ChangeRecorder(platform::xaml::data::INotifyPropertyChanged& source) {
    auto names = names_;
    source.PropertyChanged.add(
        [names](platform::Ref<platform::Object>, platform::Ref<platform::xaml::data::PropertyChangedEventArgs> e) {
          names->push_back(e->PropertyName().ToUtf8());
        });
  }
  const std::vector<std::string>& Names() const { return *names_; }
  void Clear() { names_->clear(); }

 private:
  std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace model_test
