// The seam where a thrown failure becomes a code: a platform failure gives
// its HRESULT, any other failure E_FAIL, and an allocation failure goes on.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/runtime/helpers/guarded.h"

namespace {

TEST(GuardedTest, FailuresBecomeCodes) {
  EXPECT_EQ(XOBRA_CodeOf([] {}), platform::S_OK);
  EXPECT_EQ(XOBRA_CodeOf([] { throw platform::AccessDeniedException(); }), platform::E_ACCESSDENIED);
  EXPECT_EQ(XOBRA_CodeOf([] { throw std::runtime_error("x"); }), platform::E_FAIL);
  EXPECT_TRUE(XOBRA_Succeeds([] {}));
  EXPECT_FALSE(XOBRA_Succeeds([] { throw platform::InvalidArgumentException(); }));
}

TEST(GuardedTest, AllocationFailureIsNeverSwallowed) {
  EXPECT_THROW(static_cast<void>(XOBRA_CodeOf([] { throw std::bad_alloc(); })), std::bad_alloc);
  EXPECT_THROW(static_cast<void>(XOBRA_Succeeds([] { throw std::bad_alloc(); })), std::bad_alloc);
}

}  // namespace
