/*
 * Describes the file screens' classes to the XAML layer: each entry ties a type name and a base
 * type name to a maker and, where layouts bind to it, to named members backed by C++ accessors.
 * One function adds all the entries to the registry it is given. A static object passes that
 * function on during static initialisation, so linking this code is enough for the layouts to find
 * the types.
 */
#include "GUI/files/files_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/files/folder_viewer_page.h"
#include "GUI/files/settings_page_file_transfer.h"
#include "GUI/xaml/xaml_type_info.h"

namespace GUI {

// Keeps no state of its own: each call makes the same Add calls on the registry it receives, so
// the outcome of a second call depends only on that registry.
void RegisterFilesTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  constexpr char16_t kString[] = u"String";
  constexpr char16_t kBoolean[] = u"Boolean";
  {
    using T = CFolderViewDataItem;
    // Getter and setter share one name, so &T::File alone names two functions and a template could
    // not deduce which is meant. Assigning it to a pointer of an exact type picks one overload.
    // The types must follow the class: File() returns a const reference while FileName() returns
    // by value, and a mismatch here does not compile.
    const platform::Ref<platform::storage::StorageFile>& (T::*file_get)() const = &T::File;
    void (T::*file_set)(const platform::Ref<platform::storage::StorageFile>&) = &T::File;
    platform::String (T::*name_get)() const = &T::FileName;
    void (T::*name_set)(platform::String) = &T::FileName;
    platform::String (T::*size_get)() const = &T::FileSize;
    void (T::*size_set)(platform::String) = &T::FileSize;
    platform::String (T::*ext_get)() const = &T::FileExtension;
    void (T::*ext_set)(platform::String) = &T::FileExtension;
    bool (T::*selected_get)() const = &T::IsSelected;
    void (T::*selected_set)(bool) = &T::IsSelected;
    platform::xaml::Color (T::*color_get)() const = &T::DefaultColor;
    void (T::*color_set)(platform::xaml::Color) = &T::DefaultColor;
    double (T::*height_get)() const = &T::DefaultHeight;
    void (T::*height_set)(double) = &T::DefaultHeight;
    // This getter is not const, unlike those above, so the member below is added with
    // GetSetMutable. ColorAnimation and HeightAnimation are not const either and use GetMutable.
    platform::Ref<platform::xaml::controls::SelectorItem> (T::*item_get)() = &T::ViewItem;
    void (T::*item_set)(platform::Ref<platform::xaml::controls::SelectorItem>) = &T::ViewItem;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<T>())
        .Member(GetSet<T>(u"File", u"Windows.Storage.StorageFile", file_get, file_set))
        .Member(GetSet<T>(u"FileName", kString, name_get, name_set))
        .Member(GetSet<T>(u"FileExtension", kString, ext_get, ext_set))
        .Member(GetSet<T>(u"FileSize", kString, size_get, size_set))
        .Member(Get<T>(u"FileThumbnail", u"Windows.UI.Xaml.Media.Imaging.BitmapImage", &T::FileThumbnail))
        .Member(GetSet<T>(u"IsSelected", kBoolean, selected_get, selected_set))
        .Member(Get<T>(u"IsSelectable", kBoolean, &T::IsSelectable))
        .Member(GetSet<T>(u"DefaultColor", u"Windows.UI.Color", color_get, color_set))
        .Member(GetSet<T>(u"DefaultHeight", u"Double", height_get, height_set))
        .Member(GetSetMutable<T>(u"ViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", item_get, item_set))
        .Member(GetMutable<T>(u"ColorAnimation",
                              u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>",
                              &T::ColorAnimation))
        .Member(GetMutable<T>(u"HeightAnimation", u"Windows.UI.Xaml.Media.Animation.Timeline", &T::HeightAnimation));
  }
  // No members are listed because the page's elements and handlers are connected by its own
  // Descriptor, not through bindings.
  registry.Add(FolderViewerPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<FolderViewerPage>());
  {
    using P = SettingsPageFileTransfer;
    // Same overload selection as for the row. SaveFolderPath and SelectedDownloadType are added
    // below with a getter only, so a binding can read them but not write them.
    bool (P::*show_get)() const = &P::ShowFile;
    void (P::*show_set)(bool) = &P::ShowFile;
    bool (P::*save_get)() const = &P::SaveToFolder;
    void (P::*save_set)(bool) = &P::SaveToFolder;
    bool (P::*ask_get)() const = &P::AskAlways;
    void (P::*ask_set)(bool) = &P::AskAlways;
    registry.Add(P::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<P>())
        .Member(GetSet<P>(u"ShowFile", kBoolean, show_get, show_set))
        .Member(GetSet<P>(u"SaveToFolder", kBoolean, save_get, save_set))
        .Member(GetSet<P>(u"AskAlways", kBoolean, ask_get, ask_set))
        .Member(Get<P>(u"SaveFolderPath", kString, &P::SaveFolderPath))
        .Member(Get<P>(u"SelectedDownloadType", u"Object", &P::SelectedDownloadType));
  }
}

// The screens' entries join the GUI's type table wherever they are linked,
// so their layouts bind before the program's table lists them.
static const XamlTypeRegistration kFilesTypesRegistered(&RegisterFilesTypes);

}  // namespace GUI
