// The microblog record: its one text, announced on every set, and its
// container form under "mblog_last_record".
#include "GUI/chat/microblog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/box.h"

namespace microblog_test {
namespace {

using GUI::CMicroblog;
using GUI::CValueContainer;
using platform::make;
using platform::Ref;
using platform::String;

// Runs the action and returns the names of the properties announced meanwhile, in order, so a test
// can check the number of announcements as well as the name. The handler writes to a local list by
// reference and is therefore removed before the return.
std::vector<std::string> Announced(CMicroblog& blog, const std::function<void()>& action) {
  std::vector<std::string> names;
  auto token = blog.PropertyChanged.add([&](const auto&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    names.push_back(e->PropertyName().ToUtf8());
  });
  action();
  blog.PropertyChanged.remove(token);
  return names;
}

TEST(MicroblogTest, ReadingAndWritingTheContainer) {
  const struct {
    const char* name;
    std::function<void(const Ref<CValueContainer>&)> fill;
    std::string expected;
  } rows[] = {
      {"text", [](const auto& c) { c->SetValue(u"mblog_last_record", platform::box(String(u"on holiday"))); },
       "on holiday"},
      {"empty text", [](const auto& c) { c->SetValue(u"mblog_last_record", platform::box(String())); }, ""},
      {"no key", [](const auto&) {}, ""},
      {"not a text", [](const auto& c) { c->SetValue(u"mblog_last_record", platform::box<std::int32_t>(5)); }, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto blog = make<CMicroblog>();
    // A text other than the default, so that an expected empty text must come from the reading and
    // not from a fresh record.
    blog->LastRecord(u"old");
    auto container = make<CValueContainer>();
    r.fill(container);
    // Exactly one announcement in every row, also when the key is absent or holds a number: both
    // are read as an empty text and set like any other.
    EXPECT_EQ(Announced(*blog, [&] { blog->ReadFromContainer(container); }), std::vector<std::string>{"LastRecord"});
    EXPECT_EQ(blog->LastRecord().ToUtf8(), r.expected);
  }
  // No container at all: the record stays as it is, unannounced.
  auto blog = make<CMicroblog>();
  blog->LastRecord(u"kept");
  EXPECT_TRUE(Announced(*blog, [&] { blog->ReadFromContainer(nullptr); }).empty());
  EXPECT_EQ(blog->LastRecord(), u"kept");
}

TEST(MicroblogTest, WritesItsTextAndAnnouncesEverySet) {
  auto fresh = make<CMicroblog>();
  auto container = make<CValueContainer>();
  // A text already under the key. If an empty record skipped its write, "replaced" would survive
  // and fail the check below.
  container->SetValue(u"mblog_last_record", platform::box(String(u"replaced")));
  fresh->WriteToContainer(container);
  // The empty text (which the platform boxes as null) replaced the old one.
  EXPECT_EQ(platform::try_unbox<String>(container->GetValue(u"mblog_last_record")).value_or(String()), u"");
  fresh->LastRecord(u"hello");
  fresh->WriteToContainer(container);
  EXPECT_EQ(platform::unbox<String>(container->GetValue(u"mblog_last_record")), u"hello");
  // The record already holds "hello". Setting the same text again still announces once, so the
  // setter does not compare with the old value.
  EXPECT_EQ(Announced(*fresh, [&] { fresh->LastRecord(u"hello"); }), std::vector<std::string>{"LastRecord"});
  EXPECT_EQ(fresh->GetRuntimeClassName(), u"GUI.CMicroblog");
}

}  // namespace
}  // namespace microblog_test
