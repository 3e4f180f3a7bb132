/*
 * Makes objects from type names through one process-wide table and drives a frame's page
 * navigation. Navigate, GoBack and GoForward only check their input and hand an entry to Go, which
 * asks for consent, gets the page from MakePage, moves the stacks and swaps the content. The entry
 * on show lives in current_ and joins a stack only when a later navigation leaves it.
 */
#include "platform/xaml/navigation/frame.h"

#include <map>

namespace platform::xaml {
namespace {
struct Activation {
  std::map<String, TypeActivator::Factory> factories;
  std::function<Ref<Object>(const String&)> fallback;
};
Activation& Types() {
  // Built on first use, so a registration that runs during another file's static initialization
  // finds the table ready; it is never deleted, so it outlives static destruction too.
  static Activation* a = new Activation();  // process-wide, as the type table is
  return *a;
}
}  // namespace

void TypeActivator::Register(const String& type_name, Factory factory) { Types().factories[type_name] = std::move(factory); }
void TypeActivator::SetFallback(std::function<Ref<Object>(const String&)> fallback) { Types().fallback = std::move(fallback); }

// A registered factory has the last word: when it returns null, the fallback is not asked.
Ref<Object> TypeActivator::Activate(const String& type_name) {
  auto& t = Types();
  auto it = t.factories.find(type_name);
  if (it != t.factories.end()) return it->second();
  return t.fallback ? t.fallback(type_name) : nullptr;
}

}  // namespace platform::xaml

namespace platform::xaml::controls {

// MakePage reads this mode right after activation, so a page that wants to be kept must set it
// while it is being built.
XAML_DEFINE_DP(Page, NavigationCacheMode, u"Windows.UI.Xaml.Navigation.NavigationCacheMode",
               box(navigation::NavigationCacheMode::Disabled))
XAML_DEFINE_DP(Page, TopAppBar, u"Windows.UI.Xaml.Controls.AppBar", nullptr)
XAML_DEFINE_DP(Page, BottomAppBar, u"Windows.UI.Xaml.Controls.AppBar", nullptr)

Ref<controls::Frame> Page::Frame() const { return frame_.Resolve(); }

void Page::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  UserControl::OnPropertyChanged(e);
  if (e.Property() == TopAppBarProperty() || e.Property() == BottomAppBarProperty()) {
    if (auto old = as<UIElement>(e.OldValue())) RemoveContentChild(old);
    if (auto now = as<UIElement>(e.NewValue())) AddContentChild(now);
  }
}

// The desired size is the content's alone. The bars are measured only because ArrangeOverride
// needs their DesiredSize.
Size Page::MeasureOverride(Size available) {
  Size d;
  if (auto c = Content()) {
    c->Measure(available);
    d = c->DesiredSize();
  }
  for (auto bar : {TopAppBar(), BottomAppBar()}) {
    if (bar) bar->Measure({available.Width, kInfinity});
  }
  return d;
}

Size Page::ArrangeOverride(Size final_size) {
  if (auto c = Content()) c->Arrange({0, 0, final_size.Width, final_size.Height});
  // App bars lie over the page's edges.
  if (auto top = TopAppBar()) top->Arrange({0, 0, final_size.Width, top->DesiredSize().Height});
  // With a final height of 600 and a bar 80 high, the bar starts at 520.
  if (auto bottom = BottomAppBar()) {
    const double h = bottom->DesiredSize().Height;
    bottom->Arrange({0, final_size.Height - h, final_size.Width, h});
  }
  return final_size;
}

// The cache is keyed by type name alone, so a kept page serves entries with different parameters.
// A hit does not move its entry, so age means order of creation, not of last use.
Ref<Object> Frame::MakePage(const TypeName& type) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == type.Name) return it->second;
  }
  auto page = TypeActivator::Activate(type.Name);
  if (auto p = as<Page>(page); p && p->NavigationCacheMode() != navigation::NavigationCacheMode::Disabled) {
    cache_.emplace_back(type.Name, p);
    // A negative size counts as 0. At limit 0 a new Enabled page is evicted at once, yet page
    // still holds it for the caller.
    const auto limit = static_cast<std::size_t>(std::max(0, cache_size_));
    while (cache_.size() > limit) {
      // Required pages stay; the oldest Enabled page goes first.
      auto victim = std::find_if(cache_.begin(), cache_.end(), [](const auto& e) {
        return e.second->NavigationCacheMode() == navigation::NavigationCacheMode::Enabled;
      });
      // With no Enabled page left, the cache stays above its limit.
      if (victim == cache_.end()) break;
      cache_.erase(victim);
    }
  }
  return page;
}

bool Frame::Go(PageStackEntry to, navigation::NavigationMode mode) {
  if (navigating_) return false;  // a navigation from inside a navigation handler
  navigating_ = true;
  // Clears the flag on every way out, exceptions included. Until then, handlers up to
  // OnNavigatedTo get false from a nested navigation.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{navigating_};
  Ref<Frame> keep(this);
  auto old_page = as<Page>(Content());
  auto navigating = make<navigation::NavigatingCancelEventArgs>(to.SourcePageType, mode);
  Navigating.invoke(Ref<Object>(this), navigating);
  // Both askers share one argument object; once a Navigating handler cancels, the old page is not
  // asked.
  if (!navigating->Cancel() && old_page) old_page->OnNavigatingFrom(navigating);
  if (navigating->Cancel()) return false;

  Ref<Object> page = MakePage(to.SourcePageType);
  if (!page) {
    auto failed = make<navigation::NavigationFailedEventArgs>(to.SourcePageType, u"the page type is not known");
    NavigationFailed.invoke(Ref<Object>(this), failed);
    return false;
  }
  // Runs before current_ is overwritten. With back [A] and current B, going back leaves back empty
  // and forward [B], then A becomes current.
  switch (mode) {
    case navigation::NavigationMode::New:
      if (!current_.SourcePageType.Name.IsEmpty()) back_.push_back(current_);
      forward_.clear();
      break;
    case navigation::NavigationMode::Back:
      forward_.push_back(current_);
      back_.pop_back();
      break;
    case navigation::NavigationMode::Forward:
      back_.push_back(current_);
      forward_.pop_back();
      break;
    case navigation::NavigationMode::Refresh: break;
  }
  current_ = to;
  // Set before the content changes, so the page can already find its frame; the reference is weak
  // because the frame owns the page.
  if (auto p = as<Page>(page)) p->frame_ = WeakRef<Frame>(this);
  Content(page);
  auto args = make<navigation::NavigationEventArgs>(page, to.Parameter, to.SourcePageType, mode);
  if (old_page) old_page->OnNavigatedFrom(args);
  Navigated.invoke(Ref<Object>(this), args);
  if (auto p = as<Page>(page)) p->OnNavigatedTo(args);
  return true;
}

bool Frame::Navigate(const TypeName& page_type, const Ref<Object>& parameter) {
  if (page_type.Name.IsEmpty()) throw InvalidArgumentException();
  return Go({page_type, parameter}, navigation::NavigationMode::New);
}

// A cancelled or failed move leaves both stacks as they were, and Go's false is not passed on.
void Frame::GoBack() {
  if (!CanGoBack()) throw InvalidArgumentException("the back stack is empty");
  Go(back_.back(), navigation::NavigationMode::Back);
}

void Frame::GoForward() {
  if (!CanGoForward()) throw InvalidArgumentException("the forward stack is empty");
  Go(forward_.back(), navigation::NavigationMode::Forward);
}

}  // namespace platform::xaml::controls
