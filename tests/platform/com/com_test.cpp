/*
 * Checks COM-style building blocks: reference-counted objects held by ComPtr, lookup by interface
 * identifier, variants and task memory. The pointer tests follow one count through copies, casts,
 * moves and raw hand-overs, and learn of the object's end from a flag that its destructor sets.
 */
#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace platform::com {
namespace {

// The flag is borrowed and written by the destructor, so it must outlive the object. Virtual
// inheritance lets Both hold a single Unknown, and with it a single count.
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
  // S_FALSE is a nonzero success code, so comparing with S_OK is no test for success.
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
    // The temporaries made here give their references back at the end of the statement, so the
    // count is 2 again below.
    EXPECT_FALSE((ComPtr<Counted>(p).As<Counted>() == nullptr));
    ComPtr<Both> moved = std::move(p);
    EXPECT_EQ(moved->RefCountForTesting(), 2u);
    // Detach hands over the reference without releasing it and Adopt takes it without adding one,
    // so the count stays at 2.
    Both* raw = moved.Detach();
    auto again = ComPtr<Both>::Adopt(raw);
    EXPECT_EQ(again->RefCountForTesting(), 2u);
    // This leaves the reference in again as the last one; the end of the block drops it and
    // destroys the object.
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

TEST(Com, QueryByIdentifierDefaultsToIUnknown) {
  struct Plain : Unknown {};
  auto p = MakeCom<Plain>();
  void* out = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<Unknown*>(p.Get()));
  EXPECT_EQ(p->RefCountForTesting(), 2u);
  // Gives back the reference QueryInterface added; without this the object would outlive p.
  p->Release();
  // A non-null start value proves that the failed query itself writes null.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(p->QueryInterface(IID_IMarshal, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(Com, VariantTypesAndTaskMemory) {
  const std::pair<PROPVARIANT, VarType> rows[] = {
      {PROPVARIANT{}, VT_EMPTY},
      {PROPVARIANT{std::uint32_t{1}}, VT_UI4},
      {PROPVARIANT{std::uint64_t{1}}, VT_UI8},
      {PROPVARIANT{std::int64_t{-1}}, VT_I8},
      {PROPVARIANT{std::string("a")}, VT_LPSTR},
      {PROPVARIANT{GUID_NULL}, VT_CLSID},
      {PROPVARIANT{std::u16string(u"a")}, VT_LPWSTR},
  };
  for (const auto& [value, type] : rows) EXPECT_EQ(PropVariantType(value), type);

  // The next two allocations fail and the third works again. Both failures are used up here, so
  // none is left for a later allocation.
  FailNextCoTaskMemAllocsForTesting(2);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  void* block = CoTaskMemAlloc(8);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
}

}  // namespace
}  // namespace platform::com
