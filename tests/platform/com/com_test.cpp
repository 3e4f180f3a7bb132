#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace platform::com {
namespace {

class Counted : public virtual Unknown {
 public:
  explicit Counted(bool* gone) : gone_(gone) {}
  ~Counted() override { *gone_ = true; }

 private:
  bool* gone_;
};
class Other : public virtual Unknown {};
class Both : public Counted, public Other {
 public:
  using Counted::Counted;
};

TEST(Com, ResultCodes) {
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_TRUE(Failed(E_NOTIMPL));
}

TEST(Com, CountedPointer) {
  bool gone = false;
  {
    auto p = MakeCom<Both>(&gone);
    EXPECT_EQ(p->RefCountForTesting(), 1u);
    ComPtr<Other> other = p.As<Other>();  // the same object, one count
    EXPECT_EQ(p->RefCountForTesting(), 2u);
    EXPECT_FALSE((ComPtr<Counted>(p).As<Counted>() == nullptr));
    ComPtr<Both> moved = std::move(p);
    EXPECT_EQ(moved->RefCountForTesting(), 2u);
    Both* raw = moved.Detach();
    auto again = ComPtr<Both>::Adopt(raw);
    EXPECT_EQ(again->RefCountForTesting(), 2u);
    other.Reset();
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);

  bool gone2 = false;
  auto only = MakeCom<Counted>(&gone2);
  EXPECT_FALSE(only.As<Other>());
}

TEST(Com, Variants) {
  PROPVARIANT a = std::string("x");
  PROPVARIANT b;
  EXPECT_EQ(PropVariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b, a);
  EXPECT_EQ(PropVariantClear(&b), S_OK);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(b));
  EXPECT_EQ(PropVariantCopy(nullptr, &a), E_POINTER);
}

}  // namespace
}  // namespace platform::com
