// The activation record: five empty fields when made, and its runtime name.
#include <gtest/gtest.h>

#include "GUI/app/activation_info.h"

namespace {

TEST(ActivationInfoTest, ANewRecordHasFiveEmptyFields) {
  auto info = platform::make<GUI::CActivationInfo>();
  EXPECT_EQ(info->GetRuntimeClassName(), u"GUI.CActivationInfo");
  for (const platform::String* field : {&info->aimId, &info->type, &info->imLogin, &info->imProtocol, &info->mailid}) {
    EXPECT_TRUE(field->IsEmpty());
  }
  info->type = u"message";
  info->aimId = u"12345";
  EXPECT_EQ(info->type, u"message");
  EXPECT_EQ(info->aimId, u"12345");
}

}  // namespace
