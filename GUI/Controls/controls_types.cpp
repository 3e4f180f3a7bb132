#include "GUI/Controls/controls_types.h"

#include "GUI/Controls/templated_list_view.h"
#include "GUI/app/xaml_members.h"

namespace GUI {

void RegisterControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using T = TemplatedListView;
  constexpr const char16_t* kBoolean = u"Boolean";
  constexpr const char16_t* kDouble = u"Double";
  constexpr const char16_t* kColor = u"Windows.UI.Color";
  registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.ListView", Maker<T>())
      .Member(GetSet<T>(u"EnableItemChangeAnimation", kBoolean, &T::EnableItemChangeAnimation,
                        &T::EnableItemChangeAnimation))
      .Member(GetSet<T>(u"EnableColorAlternate", kBoolean, &T::EnableColorAlternate, &T::EnableColorAlternate))
      .Member(GetSet<T>(u"EnableHeightAnimation", kBoolean, &T::EnableHeightAnimation, &T::EnableHeightAnimation))
      .Member(GetSet<T>(u"EnableColorAnimation", kBoolean, &T::EnableColorAnimation, &T::EnableColorAnimation))
      .Member(GetSet<T>(u"AnimationMaxColor", kColor, &T::AnimationMaxColor, &T::AnimationMaxColor))
      .Member(GetSet<T>(u"AlternateMinColor", kColor, &T::AlternateMinColor, &T::AlternateMinColor))
      .Member(GetSet<T>(u"AnimationMinColor", kColor, &T::AnimationMinColor, &T::AnimationMinColor))
      .Member(GetSet<T>(u"AnimationMaxHeight", kDouble, &T::AnimationMaxHeight, &T::AnimationMaxHeight))
      .Member(GetSet<T>(u"AnimationMinHeight", kDouble, &T::AnimationMinHeight, &T::AnimationMinHeight))
      .Member(GetSet<T>(u"SelectedTemplatedItem", u"GUI.ITemplatedListViewDataItem", &T::SelectedTemplatedItem,
                        &T::SelectedTemplatedItem))
      .Member(GetSet<T>(u"VerticalScrollViewer", u"Windows.UI.Xaml.Controls.ScrollViewer", &T::VerticalScrollViewer,
                        &T::VerticalScrollViewer));
}

}  // namespace GUI
