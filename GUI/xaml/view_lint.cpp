/*
 * Checks a view's markup against the known XAML types and against the view's own descriptor.
 * LintMarkup parses the text and lets a Checker walk the element tree, resolving types and members
 * and collecting names and connection ids on the way. Only after the walk are those two sets
 * compared with the descriptor's parts and ids. Problems gather in one list, so a run reports
 * several at once. The registered views sit in a separate process-wide list that the walk does not
 * touch.
 */
#include "GUI/xaml/view_lint.h"

#include <algorithm>
#include <pugixml.hpp>
#include <set>

#include "platform/xaml/dependency_object.h"

namespace GUI {
namespace {

using platform::String;
using platform::xaml::markup::IXamlMetadataProvider;
using platform::xaml::markup::XamlTypeRegistry;

constexpr const char* kPresentationNs = "http://schemas.microsoft.com/winfx/2006/xaml/presentation";
constexpr const char* kXamlNs = "http://schemas.microsoft.com/winfx/2006/xaml";
constexpr int kMaxDepth = 200;

// Searches from the element up through its parents, so the nearest declaration wins, as XML
// scoping demands. Prefix "x" looks for "xmlns:x", an empty prefix for the default "xmlns". An
// undeclared prefix gives the empty text, which TypeOf resolves to no type.
std::string NamespaceOf(pugi::xml_node n, std::string_view prefix) {
  std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  // The deepest element walked is at depth 200 and has 201 elements on its path, itself included,
  // so this bound still reaches the root's declarations.
  for (int guard = 0; n && guard < kMaxDepth + 2; n = n.parent(), ++guard) {
    if (auto a = n.attribute(attr.c_str())) return a.value();
  }
  return {};
}

// The last step of a {Binding} path written in attribute text
// ("{Binding Path=A.Password, Mode=TwoWay}" -> "Password"); empty when the
// text is no binding.
std::string_view BoundLeaf(std::string_view text) {
  constexpr std::string_view kBinding = "{Binding";
  if (!text.starts_with(kBinding) || text.size() <= kBinding.size()) return {};
  std::string_view rest = text.substr(kBinding.size());
  // Turns away other extensions whose names merely begin with "Binding".
  if (rest.front() != ' ' && rest.front() != '}') return {};
  rest = rest.substr(0, rest.find('}'));
  std::string_view path;
  // Splits the arguments at commas. In " Path=A.Password, Mode=TwoWay" the first argument sets
  // path to "A.Password", the second matches neither branch, and the leaf is "Password". The bound
  // includes rest.size(), where substr is still valid, so "{Binding}" passes through with an empty
  // path.
  for (std::size_t at = 0; at <= rest.size();) {
    auto comma = rest.find(',', at);
    auto arg = rest.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
    while (!arg.empty() && arg.back() == ' ') arg.remove_suffix(1);
    if (arg.starts_with("Path=")) {
      // A path without "Path=" counts only as the first argument: "{Binding A.Password}" gives the
      // same leaf as the long form.
      path = arg.substr(5);
    } else if (at == 0 && arg.find('=') == std::string_view::npos) {
      path = arg;
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  auto dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

// Both halves are views into the caller's text, so they last only as long as the parsed document
// does.
std::pair<std::string_view, std::string_view> Split(const char* q) {
  std::string_view s(q);
  auto c = s.find(':');
  if (c == std::string_view::npos) return {{}, s};
  return {s.substr(0, c), s.substr(c + 1)};
}

struct Checker {
  const ViewLintEntry& view;
  IXamlMetadataProvider* provider;
  std::vector<std::string> problems;
  // Filled by Walk and read by LintMarkup once the walk is over.
  std::set<std::string> names;
  std::set<std::int32_t> ids;

  void Problem(pugi::xml_node, const std::string& what) { problems.push_back(view.uri.ToUtf8() + ": " + what); }

  String TypeOf(pugi::xml_node n, std::string_view prefix, std::string_view local) {
    std::string ns = NamespaceOf(n, prefix);
    if (ns == kPresentationNs) return XamlTypeRegistry::Platform().FullNameOf(String::FromUtf8(local));
    // An app namespace becomes the type's full name: "using:GUI" with local name
    // "UpdateNotifyControl" gives "GUI.UpdateNotifyControl". Without a provider no app type
    // resolves.
    if (ns.starts_with("using:")) {
      String full = String::FromUtf8(ns.substr(6) + "." + std::string(local));
      if (provider && provider->GetXamlType(full)) return full;
    }
    return {};
  }

  bool MemberExists(const String& type, std::string_view name) {
    String member = String::FromUtf8(name);
    if (XamlTypeRegistry::Platform().FindMember(type, member, provider)) return true;
    String t = type;
    // Climbs the base types, asking for a dependency property at each step, since a property may
    // be registered on a base. An unknown type ends the climb, and the guard ends it if the bases
    // form a loop.
    for (int guard = 0; !t.IsEmpty() && guard < 64; ++guard) {
      if (platform::xaml::DependencyProperty::Find(nullptr, t.View(), member.View())) return true;
      auto xt = XamlTypeRegistry::Platform().GetXamlType(t);
      if (!xt && provider) xt = provider->GetXamlType(t);
      t = xt ? xt->base_type : String();
    }
    return false;
  }

  // A password reaches only a PasswordBox's Password: a binding whose path
  // ends in "Password" on any other target would show or store it in the
  // clear.
  void CheckSecret(const String& type, std::string_view member, std::string_view leaf) {
    if (leaf != "Password") return;
    if (type == u"Windows.UI.Xaml.Controls.PasswordBox" && member == "Password") return;
    problems.push_back(view.uri.ToUtf8() + ": a password bound to " + type.ToUtf8() + "." + std::string(member) +
                       " (only a PasswordBox's Password may show it)");
  }

  // A member that `type` attaches to other objects (in its type entry).
  bool AttachedExists(const String& type, std::string_view name) {
    return !type.IsEmpty() && XamlTypeRegistry::Platform().FindMember(type, String::FromUtf8(name), provider);
  }

  // owner_type is the type of the nearest enclosing object element; a property element such as
  // "Grid.RowDefinitions" is checked against it.
  void Walk(pugi::xml_node n, int depth, const String& owner_type) {
    if (depth > kMaxDepth) {
      Problem(n, "markup nested too deep");
      return;
    }
    auto [prefix, local] = Split(n.name());
    String type;
    auto dot = local.find('.');
    if (local == "Binding" && NamespaceOf(n, prefix) == kPresentationNs) {
      // <Owner.Member><Binding Path="..."/></Owner.Member>
      auto [pp, pl] = Split(n.parent().name());
      auto pdot = pl.find('.');
      std::string_view path = n.attribute("Path").value();
      auto leaf_dot = path.rfind('.');
      // For a binding inside "PasswordBox.Password" the parent's name gives the type before the
      // dot and the member after it. A parent without a dot yields neither, so a "Password" leaf
      // there is reported.
      CheckSecret(pdot == std::string_view::npos ? String() : TypeOf(n.parent(), pp, pl.substr(0, pdot)),
                  pdot == std::string_view::npos ? std::string_view() : pl.substr(pdot + 1),
                  leaf_dot == std::string_view::npos ? path : path.substr(leaf_dot + 1));
    }
    if (dot != std::string_view::npos) {
      // The owner's own member, or one another type attaches to it
      // ("VisualStateManager.VisualStateGroups").
      const auto member = local.substr(dot + 1);
      if (!MemberExists(owner_type, member) && !AttachedExists(TypeOf(n, prefix, local.substr(0, dot)), member)) {
        Problem(n, "unknown member " + std::string(local));
      }
      // A property element is no object of its own, so its children still see the owner's type.
      type = owner_type;
    } else {
      type = TypeOf(n, prefix, local);
      if (type.IsEmpty()) {
        Problem(n, "unknown type " + std::string(n.name()));
        // Without a type the members cannot be judged, so the whole subtree is skipped. Names and
        // ids inside it are not collected either, and may show up as further "not in markup"
        // problems.
        return;
      }
      for (auto a : n.attributes()) {
        auto [ap, al] = Split(a.name());
        if (ap == "xmlns" || (ap.empty() && al == "xmlns")) continue;
        // Prefixed attributes are not checked as members; the XAML namespace's Name and
        // ConnectionId are just collected.
        if (!ap.empty()) {
          if (NamespaceOf(n, ap) == kXamlNs) {
            if (al == "Name") names.insert(a.value());
            if (al == "ConnectionId") ids.insert(a.as_int(-1));
          }
          continue;
        }
        // A plain Name names an element just as x:Name does, so it also satisfies a bound part.
        if (al == "Name") names.insert(a.value());
        CheckSecret(type, al, BoundLeaf(a.value()));
        auto adot = al.find('.');
        // A plain name must be a member of the element's type, with a Setter's Property and Value
        // accepted outright. A dotted one such as "Grid.Row" is looked up as dependency property
        // "Row" of "Grid", then as a member of the type that "Grid" resolves to.
        bool ok = adot == std::string_view::npos
                      ? MemberExists(type, al) || (type == u"Windows.UI.Xaml.Setter" && (al == "Property" || al == "Value"))
                      : static_cast<bool>(platform::xaml::DependencyProperty::Find(
                            nullptr, String::FromUtf8(al.substr(0, adot)).View(), String::FromUtf8(al.substr(adot + 1)).View())) ||
                            AttachedExists(TypeOf(n, ap, al.substr(0, adot)), al.substr(adot + 1));
        if (!ok) Problem(n, "unknown member " + std::string(al) + " of " + type.ToUtf8());
      }
    }
    for (auto c : n.children()) {
      if (c.type() == pugi::node_element) Walk(c, depth + 1, type);
    }
  }
};

}  // namespace

std::vector<std::string> LintMarkup(std::string_view markup, const ViewLintEntry& view,
                                    IXamlMetadataProvider* provider) {
  Checker c{view, provider, {}, {}, {}};
  pugi::xml_document doc;
  auto res = doc.load_buffer(markup.data(), markup.size());
  // With no tree to walk, the checks below would report every part and id as absent, so the parse
  // error is returned alone.
  if (!res) {
    c.problems.push_back(view.uri.ToUtf8() + ": malformed markup: " + res.description());
    return c.problems;
  }
  c.Walk(doc.document_element(), 0, {});
  for (const auto& p : view.parts) {
    if (!c.names.count(p.ToUtf8())) c.problems.push_back(view.uri.ToUtf8() + ": part " + p.ToUtf8() + " not in markup");
  }
  // A set folds repeated ids, as one element may wire several events under the same id. The two
  // loops below then compare both directions.
  std::set<std::int32_t> table(view.connection_ids.begin(), view.connection_ids.end());
  for (auto id : c.ids) {
    if (!table.count(id)) c.problems.push_back(view.uri.ToUtf8() + ": x:ConnectionId " + std::to_string(id) + " not wired");
  }
  for (auto id : table) {
    if (!c.ids.count(id)) c.problems.push_back(view.uri.ToUtf8() + ": connection id " + std::to_string(id) + " not in markup");
  }
  return c.problems;
}

namespace {
// The list is built on first use, so static initializers in other source files can register before
// this file's own statics have run.
std::vector<ViewLintEntry>& Views() {
  static std::vector<ViewLintEntry> v;
  return v;
}
}  // namespace

void RegisterViewForLint(ViewLintEntry entry) { Views().push_back(std::move(entry)); }
// The list itself stays in place, but a later registration may move its elements, so keep no
// reference to an entry across one.
const std::vector<ViewLintEntry>& RegisteredViews() { return Views(); }

}  // namespace GUI
