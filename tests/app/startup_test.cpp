// What start-up does with an exception that leaves it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "startup.h"
#include "vcl/backends.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"

namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::testing::SetMessageBoxHook(
        [](const vcl::testing::TShownMessageBox&) { return vcl::idOk; });
    vcl::testing::ClearShownMessageBoxes();
    // The pointer is not kept here; TearDown deletes the application through the global
    // vcl::Application.
    new vcl::TApplication(vcl::headless::Backend());
  }
  void TearDown() override {
    delete vcl::Application;
    vcl::testing::SetMessageBoxHook(nullptr);
  }
};

TEST_F(StartupTest, ClassLibraryExceptionIsShownWithItsText) {
  RunGuarded([] { throw vcl::Exception(u"Нет памяти"); });
  const auto shown = vcl::testing::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(vcl::ToUtf8(shown[0].Text), "Нет памяти");
}

TEST_F(StartupTest, AnythingElseIsShownAsAnEmptyException) {
  // The unary plus turns each captureless lambda into a plain function pointer; two distinct
  // closure types would leave the list's element type undeducible.
  for (auto body : {+[] { throw 42; }, +[] { throw std::runtime_error("lost"); }}) {
    // Without this the second round would count the first round's box too and find two, not one.
    vcl::testing::ClearShownMessageBoxes();
    RunGuarded(body);
    const auto shown = vcl::testing::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].Text.empty());
  }
}

TEST_F(StartupTest, QuietBodyShowsNothing) {
  // Having no box shown would also hold if the body were skipped, so the flag proves it ran.
  bool ran = false;
  RunGuarded([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(vcl::testing::ShownMessageBoxes().empty());
}

}  // namespace
