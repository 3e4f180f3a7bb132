#include "GUI/search/add_contact_block.h"

namespace GUI {

AddContactForm::AddContactForm() : country_data_(platform::make<CCountryDataHelper>()) {}
AddContactForm::~AddContactForm() = default;

void AddContactForm::RaisePropertyChanged(const platform::String& name) {
  INotifyPropertyChanged::RaisePropertyChanged(platform::Ref<platform::Object>(this), name);
}

}  // namespace GUI
