// The window's image selection and update-mode variant, without a device link.
#include <gtest/gtest.h>

#include "main_form.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/testing/image_files.h"
#include "zarvik/testing/window_fixture.h"
#include "zarvik/update/image.h"

namespace {

class UpdateWindowTest : public window_test::TWindowTest {
 protected:
  void TearDown() override {
    TWindowTest::TearDown();
    vcl::testing::SetOpenDialogHook(nullptr);
  }
  // The operator chooses `path` in the dialog, or cancels it when empty.
  static void Choose(const vcl::String& path) {
    vcl::testing::SetOpenDialogHook([path](vcl::TOpenDialog& dialog) {
      dialog.FileName = path;
      return !path.empty();
    });
    mainForm->sbSelectFile->Click();
  }
  vcl::String Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return zarvik::update::testing::WriteImageFile(FDirectory.Path() / name, bytes);
  }

  zarvik::update::testing::TTemporaryDirectory FDirectory;
};

struct TSelectionCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  const char16_t* Message;  // nullptr: none
};

class ImageSelectionTest : public UpdateWindowTest,
                           public ::testing::WithParamInterface<TSelectionCase> {};

TEST_P(ImageSelectionTest, ShowsTheNameThenLoadsOrRefuses) {
  const TSelectionCase& row = GetParam();
  Choose(Write("firmware.bin", row.Bytes));
  EXPECT_EQ(mainForm->lFileName->Caption(), u"firmware.bin");
  const auto boxes = vcl::testing::ShownMessageBoxes();
  if (row.Message == nullptr) {
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(mainForm->FImage.ImageSize(), static_cast<std::int32_t>(row.Bytes.size()));
    return;
  }
  EXPECT_EQ(mainForm->FImage.ImageSize(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, row.Message);
  EXPECT_EQ(boxes[0].Caption, u"Ошибка");
  EXPECT_EQ(boxes[0].Flags, vcl::mbIconError);
  EXPECT_EQ(boxes[0].Owner, mainForm->Handle());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageSelectionTest,
    ::testing::Values(
        TSelectionCase{"Sealed", zarvik::update::testing::SealedImage(3000, 1), nullptr},
        TSelectionCase{"TooLarge",
                       zarvik::update::testing::SealedImage(zarvik::kMaxImageSize + 1, 2),
                       u"Неверный файл"},
        TSelectionCase{"Empty", {}, u"Неверная контрольная сумма"}),
    [](const auto& testCase) { return testCase.param.Name; });

TEST_F(UpdateWindowTest, CancelGivesUpTheImageAndKeepsTheName) {
  Choose(Write("first.bin", zarvik::update::testing::SealedImage(2048, 3)));
  ASSERT_EQ(mainForm->FImage.ImageSize(), 2048);
  Choose(u"");
  EXPECT_EQ(mainForm->FImage.ImageSize(), 0);
  EXPECT_EQ(mainForm->lFileName->Caption(), u"first.bin");
  EXPECT_TRUE(vcl::testing::ShownMessageBoxes().empty());
}

TEST_F(UpdateWindowTest, ImageBelongsToTheWindowThatLoadedIt) {
  Choose(Write("first.bin", zarvik::update::testing::SealedImage(2048, 4)));
  ASSERT_EQ(mainForm->FImage.ImageSize(), 2048);
  const TmainForm* second = new TmainForm(vcl::Application);
  EXPECT_EQ(second->FImage.ImageSize(), 0);
}

TEST_F(UpdateWindowTest, FileThatCannotBeOpenedIsNamedWithoutAMessage) {
  Choose(vcl::FromUtf8((FDirectory.Path() / "gone.bin").string()));
  EXPECT_EQ(mainForm->lFileName->Caption(), u"gone.bin");
  EXPECT_EQ(mainForm->FImage.ImageSize(), 0);
  EXPECT_TRUE(vcl::testing::ShownMessageBoxes().empty());
}

// Only Ctrl at the last move over the button counts.
TEST_F(UpdateWindowTest, ControlAtTheLastMouseMoveChoosesTheScoreboard) {
  struct TMove {
    unsigned Shift;
    const char16_t* Caption;
  };
  const TMove moves[] = {
      {vcl::ssCtrl, u"Обновление\r\nтабло"},
      {vcl::ssShift | vcl::ssAlt | vcl::ssLeft, u"Запустить режим\r\nобновления ПО"},
      {vcl::ssCtrl | vcl::ssShift, u"Обновление\r\nтабло"},
      {0, u"Запустить режим\r\nобновления ПО"},
  };
  for (const TMove& move : moves) {
    mainForm->sSpeedButton1->MouseMove(vcl::TShiftState{move.Shift}, 5, 5);
    EXPECT_EQ(mainForm->sSpeedButton1->Caption(), move.Caption) << move.Shift;
  }
}

}  // namespace
