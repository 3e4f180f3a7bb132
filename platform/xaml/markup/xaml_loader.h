// The markup loader: builds an element tree from a XAML file of the package.
//
// LoadComponent(component, "ms-appx:///Pages/X.xaml") reads the file through
// the package resolver (nothing outside the package root), parses it with
// pugixml (one parsed document per address, kept for the process) and fills
// `component` from the root element: the root's x:Class must equal the
// component's runtime class name. In document order each element is
// created, given its attributes, attached to its parent, and, when it has an
// x:ConnectionId, handed to the component's IComponentConnector::Connect.
// Templates are kept as markup and built by LoadContent, each time with a
// fresh namescope and with Connect called again for the ids inside.
// Dialect: presentation and x: namespaces, "using:GUI" (app types through
// the application's IXamlMetadataProvider), x:Class, x:Name, x:Key, x:Uid,
// x:ConnectionId, property elements, attached properties, content
// properties, {StaticResource}, {Binding}, {TemplateBinding}, {x:Null}; text
// converts by the target property's type.
// Bounds: files up to kMaxPackageFileSize, element depth up to kMaxDepth.
// Threading: UI thread only. Failures: XamlParseException naming the
// address, the line and what failed (unknown type or member, bad value,
// missing resource, malformed markup, wrong root class); a missing file
// throws COMException with E_FILE_NOT_FOUND; an exception of Connect leaves
// unchanged. A failed load leaves what was built so far attached.
#pragma once

#include <string_view>

#include "platform/core/exception.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace platform::xaml::markup {

// The XAML parse failure code (E_XAMLPARSEFAILED).
inline constexpr HRESULT E_XAML_PARSE_FAILED = static_cast<HRESULT>(0x802B000Au);
inline constexpr int kMaxDepth = 200;

class XamlParseException : public Exception {
 public:
  explicit XamlParseException(std::string message) : Exception(E_XAML_PARSE_FAILED, std::move(message)) {}
};

// Loads the package file `uri` into `component` (see above).
void LoadComponent(const Ref<Object>& component, const String& uri);

// Loads markup text. With a component, the root fills it (x:Class checked)
// and its connector is called; without one the root is created. `uri`
// names the markup in errors. Answers the root object.
Ref<Object> LoadXaml(std::string_view markup, const String& uri, const Ref<Object>& component = nullptr);

// Drops the parsed documents (tests that rewrite files).
void ClearMarkupCache();

// Converts attribute text to a value of the type `type_name` ("Double",
// "Windows.UI.Xaml.Thickness" ...). Throws XamlParseException("...") without
// position when the text does not fit.
Ref<Object> ConvertText(const String& type_name, std::u16string_view text);

}  // namespace platform::xaml::markup
