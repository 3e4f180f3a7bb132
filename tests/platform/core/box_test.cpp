/*
 * Checks how plain values travel as object references and come back out. Boxing records the exact
 * kind of a value, and unbox, try_unbox and safe_cast answer only for that kind: the first and
 * last throw on a mismatch, while try_unbox returns an empty optional. The empty string is boxed
 * as null, so it can't be told from a missing value afterwards. The rest covers casts between
 * object classes, the mapping from result codes to exception classes, and equality of boxed
 * values.
 */
#include <limits>
#include <gtest/gtest.h>

#include "platform/core/box.h"

namespace {

using platform::box;
using platform::String;
using platform::try_unbox;
using platform::unbox;

// Two unrelated classes, so a cast from one to the other has to fail at run time.
class Thing : public platform::Object {};
class OtherThing : public platform::Object {};

TEST(BoxTest, RoundTripsEveryKind) {
  EXPECT_EQ(unbox<std::int32_t>(box(std::int32_t{-5})), -5);
  EXPECT_EQ(unbox<std::uint32_t>(box(std::uint32_t{0xFFFFFFFFu})), 0xFFFFFFFFu);
  // 2^40 doesn't fit in 32 bits, so a box that narrowed the value would be caught.
  EXPECT_EQ(unbox<std::int64_t>(box(std::int64_t{1} << 40)), std::int64_t{1} << 40);
  EXPECT_EQ(unbox<bool>(box(true)), true);
  EXPECT_DOUBLE_EQ(unbox<double>(box(2.5)), 2.5);
  auto g = platform::Guid::NewGuid();
  EXPECT_EQ(unbox<platform::Guid>(box(g)), g);
  EXPECT_EQ(unbox<platform::String>(box(platform::String(u"abc"))), platform::String(u"abc"));
}

TEST(BoxTest, KindsNeverConvert) {
  auto i32 = box(std::int32_t{1});
  // The value 1 would fit in 64 bits, yet the cast throws: the kind decides, not the range.
  EXPECT_THROW(platform::safe_cast<std::int64_t>(i32), platform::InvalidCastException);
  EXPECT_THROW(unbox<std::uint32_t>(i32), platform::InvalidCastException);
  EXPECT_THROW(unbox<bool>(i32), platform::InvalidCastException);
  EXPECT_EQ(platform::KindOf(i32), platform::PropertyType::Int32);
  EXPECT_EQ(platform::KindOf(box(std::int64_t{1})), platform::PropertyType::Int64);
}

TEST(BoxTest, EmptyStringBoxesAsNullAndNullUnboxThrows) {
  EXPECT_FALSE(box(platform::String()));
  EXPECT_FALSE(box(u""));
  EXPECT_EQ(platform::KindOf(nullptr), platform::PropertyType::Empty);
  EXPECT_THROW(unbox<std::int32_t>(nullptr), platform::NullReferenceException);
  // The check above has already shown that this throws, so the block only has to look at the code
  // carried by the exception.
  try {
    unbox<std::int32_t>(nullptr);
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_POINTER);
  }
}

TEST(BoxTest, TryUnboxAnswersOnlyTheBoxedKind) {
  EXPECT_EQ(try_unbox<std::int32_t>(box(std::int32_t{7})), std::optional<std::int32_t>(7));
  EXPECT_FALSE(try_unbox<std::int64_t>(box(std::int32_t{7})));  // no conversion between kinds
  EXPECT_FALSE(try_unbox<std::int32_t>(nullptr));
  EXPECT_FALSE(try_unbox<String>(box(String())));  // the empty string boxes as null
  EXPECT_EQ(try_unbox<String>(box(u"x"))->View(), u"x");
}

TEST(BoxTest, SafeCastAndAsOnObjects) {
  // Held as a plain Object reference, so the casts below must go by the real class of the object.
  platform::Ref<platform::Object> o = platform::make<Thing>();
  EXPECT_TRUE(platform::safe_cast<Thing>(o));
  EXPECT_THROW(platform::safe_cast<OtherThing>(o), platform::InvalidCastException);
  // Where safe_cast throws on the wrong class, as returns null, so its result must be tested
  // before use.
  EXPECT_FALSE(platform::as<OtherThing>(o));
  EXPECT_TRUE(platform::as<Thing>(o));
  // Null passes through safe_cast as null; only a real object of the wrong class throws.
  EXPECT_FALSE(platform::safe_cast<Thing>(platform::Ref<platform::Object>()));
  EXPECT_EQ(platform::KindOf(o), platform::PropertyType::Inspectable);
}

TEST(ExceptionTest, ThrowIfFailedPicksTheMatchingClass) {
  EXPECT_NO_THROW(platform::ThrowIfFailed(platform::S_OK));
  // S_FALSE counts as success and must not throw.
  EXPECT_NO_THROW(platform::ThrowIfFailed(platform::S_FALSE));
  EXPECT_THROW(platform::ThrowIfFailed(platform::E_INVALIDARG), platform::InvalidArgumentException);
  EXPECT_THROW(platform::ThrowIfFailed(platform::E_BOUNDS), platform::OutOfBoundsException);
  EXPECT_THROW(platform::ThrowIfFailed(platform::E_ACCESSDENIED), platform::AccessDeniedException);
  EXPECT_THROW(platform::ThrowIfFailed(platform::E_FAIL), platform::FailureException);
  EXPECT_THROW(platform::ThrowIfFailed(platform::RO_E_CLOSED), platform::ObjectDisposedException);
  EXPECT_EQ(static_cast<std::uint32_t>(platform::ObjectDisposedException().HResult()), 0x80000013u);
  try {
    // The Win32 code 2 becomes 0x80070002: the failure bit and facility 7 in the high half, the
    // code itself in the low half.
    platform::ThrowIfFailed(platform::HRESULT_FROM_WIN32(platform::ERROR_FILE_NOT_FOUND));
    // Reached only if nothing was thrown, which would otherwise pass unnoticed.
    FAIL();
  } catch (const platform::COMException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.HResult()), 0x80070002u);
  }
}

TEST(BoxTest, ValuesEqualByValueForBoxesAndByIdentityForObjects) {
  using platform::box;
  using platform::ValuesEqual;
  struct Case {
    platform::Ref<platform::Object> a, b;
    bool equal;
  };
  auto o = platform::make<platform::Object>();
  // NaN differs from itself under ==, so the row expecting two boxed NaNs to be equal rules out a
  // plain comparison of doubles.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows also show that equal numbers of different kinds are unequal, and that plain objects
  // are equal only when they are the same object.
  const Case cases[] = {
      {box(1.5), box(1.5), true},      {box(1.5), box(2.5), false},  {box(nan), box(nan), true},
      {box(1), box(std::int64_t{1}), false}, {box(u"a"), box(u"a"), true}, {box(true), box(false), false},
      {nullptr, nullptr, true},        {box(1), nullptr, false},     {o, o, true},
      {o, platform::make<platform::Object>(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValuesEqual(c.a, c.b), c.equal);
}

}  // namespace
