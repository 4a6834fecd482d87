/*
 * Tests the ownership of components, the behaviour of forms and controls, and the dialogs, on the
 * headless backend that the fixture installs. The tests play the user through calls such as Click,
 * UserSelect and UserCheck, and play the program through setters, then compare which handlers
 * fired. The ownership test needs no application; the others get a fresh one from the fixture,
 * along with a hook that answers message boxes at once. That hook and the list of shown boxes are
 * shared state, reset around each of those tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace vcl::test {
namespace {

// Notes its name in a shared list when freed.
class TTracedComponent : public TComponent {
 public:
  TTracedComponent(TComponent* Owner, std::string name, std::vector<std::string>& freed)
      : TComponent(Owner), FName(std::move(name)), FFreed(freed) {}
  // Runs before the base destructor, which is why an owner's name comes ahead of the names of what
  // it owns.
  ~TTracedComponent() override { FFreed.push_back(FName); }

 private:
  std::string FName;
  std::vector<std::string>& FFreed;
};

TEST(ComponentTest, OwnerFreesWhatItOwnsLastFirst) {
  std::vector<std::string> freed;
  auto* root = new TTracedComponent(nullptr, "root", freed);
  auto* first = new TTracedComponent(root, "first", freed);
  new TTracedComponent(first, "grandchild", freed);
  new TTracedComponent(root, "second", freed);
  auto* third = new TTracedComponent(root, "third", freed);
  // One freed early must not be freed again by its owner.
  delete third;
  // With third gone, root still owns first and second. It works from the end: second goes, then
  // first, which notes its own name before its grandchild's.
  delete root;
  // An owner's own destructor body runs before it frees what it owns.
  EXPECT_EQ(freed, (std::vector<std::string>{"third", "root", "second", "first", "grandchild"}));
}

using FormTest = TApplicationTest;

TEST_F(FormTest, ControlsGetTheirWidgetsWhenTheFormIsShownOrLater) {
  auto* form = new TForm(Application);
  auto* before = new TLabel(form, form);
  EXPECT_EQ(form->Peer(), nullptr);
  EXPECT_EQ(before->Peer(), nullptr);
  form->Show();
  auto* after = new TEdit(form, form);
  EXPECT_NE(form->Peer(), nullptr);
  EXPECT_NE(before->Peer(), nullptr);
  EXPECT_NE(after->Peer(), nullptr);
}

TEST_F(FormTest, ShowRunsOnShowOnceAndCloseReportsItsAction) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  int shows = 0;
  form->OnShow = [&](TObject* sender) {
    EXPECT_EQ(sender, form);
    ++shows;
  };
  // Captured by reference, so changing it later changes what the handler answers on the next
  // Close.
  TCloseAction refuse = TCloseAction::caNone;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    // The handler is handed caHide as the proposal; writing caNone back keeps the form open.
    EXPECT_EQ(action, TCloseAction::caHide);
    action = refuse;
  };
  form->Show();
  // The form is already visible, so this call must not fire OnShow again.
  form->Show();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(form->Visible());

  form->Close();
  EXPECT_FALSE(form->Closed());
  refuse = TCloseAction::caHide;
  form->Close();
  EXPECT_TRUE(form->Closed());
  EXPECT_FALSE(form->Visible());
}

TEST_F(FormTest, HiddenOrDisabledButtonsIgnoreTheUser) {
  auto* form = new TForm(Application);
  auto* button = new TSpeedButton(form, form);
  int clicks = 0;
  int moves = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  button->OnMouseMove = [&](TObject*, TShiftState shift, int, int) {
    EXPECT_TRUE(shift.Contains(ssCtrl));
    ++moves;
  };
  button->Click();
  button->MouseMove({ssCtrl}, 1, 2);
  button->SetEnabled(false);
  button->Click();
  button->MouseMove({ssCtrl}, 1, 2);
  button->SetEnabled(true);
  // Enabled again one line earlier, so that being hidden is the only thing that can stop the third
  // click.
  button->SetVisible(false);
  button->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(moves, 1);
}

TEST_F(FormTest, ComboBoxKeepsTheChosenItemAcrossDeletes) {
  auto* form = new TForm(Application);
  auto* combo = new TComboBox(form, form);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  for (const char16_t* item : {u"a", u"b", u"c"}) {
    combo->AddItem(item);
  }
  // Picks "c" out of a, b, c. Deleting item 0 moves the choice from 2 to 1 with its text
  // unchanged; deleting item 1 then removes the choice itself, leaving index -1 and an empty text.
  combo->UserSelect(2);
  EXPECT_EQ(changes, 1);
  combo->DeleteItem(0);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), u"c");
  combo->DeleteItem(1);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"");
  combo->SetItemIndex(0);
  EXPECT_EQ(changes, 1) << "a choice made by code fires no OnChange";
}

TEST_F(FormTest, ListRowsAndCheckBoxesTakeTheUserOnlyWhileEnabled) {
  auto* form = new TForm(Application);
  auto* list = new TListView(form, form);
  auto* box = new TCheckBox(form, form);
  std::vector<int> checked;
  int toggles = 0;
  list->OnCheck = [&](TObject*, int index) { checked.push_back(index); };
  box->OnClick = [&](TObject*) { ++toggles; };
  list->SetRows({TListRow{false, false, {u"a"}}, TListRow{false, true, {u"b"}}});
  list->UserCheck(1, true);
  list->UserCheck(2, true);  // past the last row
  box->UserToggle(true);
  // From here the tick on row 0 and the untoggling of the box must be ignored, so the states
  // checked below are those from before.
  list->SetEnabled(false);
  box->SetEnabled(false);
  list->UserCheck(0, true);
  box->UserToggle(false);
  EXPECT_EQ(checked, std::vector<int>{1});
  EXPECT_TRUE(list->Row(1).Checked);
  EXPECT_FALSE(list->Row(0).Checked);
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(box->Checked());
  box->SetChecked(false);
  EXPECT_EQ(toggles, 1) << "a state set by code fires no OnClick";
}

TEST_F(FormTest, FormSeesKeysFirstAndSaysWhetherItTookThem) {
  auto* form = new TForm(Application);
  EXPECT_FALSE(form->KeyDown('T', {ssCtrl})) << "no handler";
  form->OnKeyDown = [](TObject*, unsigned short& key, TShiftState shift) {
    if (key == 'T' && shift.Contains(ssCtrl)) {
      // Setting the key to 0 is how a handler takes it. The key comes by reference, so KeyDown can
      // see the change and answer true; an untouched key gives false.
      key = 0;
    }
  };
  EXPECT_TRUE(form->KeyDown('T', {ssCtrl}));
  EXPECT_FALSE(form->KeyDown('T', {}));
}

TEST_F(FormTest, ProgressPositionStaysInRange) {
  auto* form = new TForm(Application);
  auto* progress = new TProgressBar(form, form);
  // Out of range values are brought to the nearest end, 150 to 100 and -1 to 0, rather than
  // refused.
  progress->SetPosition(150);
  EXPECT_EQ(progress->Position(), 100);
  progress->SetPosition(-1);
  EXPECT_EQ(progress->Position(), 0);
}

using DialogTest = TApplicationTest;

TEST_F(DialogTest, OpenDialogIsAnsweredByTheHookAndCancelsWithoutOne) {
  TOpenDialog dialog(nullptr);
  EXPECT_FALSE(dialog.Execute());
  testing::SetOpenDialogHook([](TOpenDialog& shown) {
    shown.FileName = u"/tmp/image.bin";
    return true;
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, u"/tmp/image.bin");
}

TEST_F(DialogTest, MessageBoxIsRecordedWithItsThread) {
  std::thread worker([] { MessageBoxA(7, u"from worker", u"Ошибка", mbIconError); });
  // Joined before the next box is shown, so that the records have a fixed order: the worker's
  // first, the main thread's second.
  worker.join();
  MessageBoxA(0, u"from main", u"", mbIconInformation);
  auto shown = testing::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Owner, 7u);
  EXPECT_EQ(shown[0].Caption, u"Ошибка");
  EXPECT_EQ(shown[0].Flags, unsigned{mbIconError});
  EXPECT_FALSE(shown[0].FromMainThread);
  EXPECT_EQ(shown[1].Text, u"from main");
  EXPECT_TRUE(shown[1].FromMainThread);
}

TEST_F(DialogTest, WithoutAHookABoxIsWrittenToStandardError) {
  // Takes away the hook that SetUp installed, which would otherwise answer the boxes.
  testing::SetMessageBoxHook(nullptr);
  ::testing::internal::CaptureStderr();
  int answer = MessageBoxA(0, u"Неверный файл", u"Ошибка", mbIconError);
  MessageBoxA(0, u"Запись завершена", u"", mbIconInformation);
  // Caption and text are joined by a colon and a space; an empty caption leaves out both it and
  // the colon.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Ошибка: Неверный файл\nЗапись завершена\n");
  EXPECT_EQ(answer, idOk);
}

TEST_F(DialogTest, StyleFailureIsReportedOnlyWhenAsked) {
  EXPECT_TRUE(TStyleManager::TrySetStyle(u"Light"));
  // The second argument set to false keeps the failure silent. Left out, as below, the failure is
  // shown in an error box that names the style.
  EXPECT_FALSE(TStyleManager::TrySetStyle(u"Carbon", false));
  EXPECT_TRUE(testing::ShownMessageBoxes().empty());
  EXPECT_FALSE(TStyleManager::TrySetStyle(u"Carbon"));
  auto shown = testing::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].Text.find(u"Carbon"), String::npos);
  EXPECT_EQ(shown[0].Flags, unsigned{mbIconError});
}

}  // namespace
}  // namespace vcl::test
