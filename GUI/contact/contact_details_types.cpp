#include "GUI/contact/contact_details_types.h"

namespace GUI {

void RegisterContactDetailsTypes(platform::xaml::markup::XamlTypeRegistry&) {}

}  // namespace GUI
