// The core reaches the window system only through the backend its application
// was given: one factory per kind of control, and the loop, boxes, dialogs and
// style through the same object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl::test {
namespace {

// Notes every call in order; its widgets note when they are freed.
class TRecordingBackend final : public TBackend {
 public:
  // The one log that the tests compare. Each widget keeps a reference to it and writes to it from
  // its destructor, so the recorder has to outlive the widgets it hands out.
  std::vector<std::string> Calls;

  void Initialize() override { Calls.push_back("Initialize"); }
  void Shutdown() override { Calls.push_back("Shutdown"); }
  // Leaves no entry, so the exact comparisons of the log do not depend on whether or how often a
  // loop pumps.
  void PumpEvents() override {}
  void WaitForEvents(std::int64_t) override { Calls.push_back("WaitForEvents"); }
  void Wake() override { Calls.push_back("Wake"); }
  int ShowMessageBox(HWND, const String& text, const String&, unsigned) override {
    Calls.push_back("ShowMessageBox " + ToUtf8(text));
    return idOk;
  }
  // False is the answer of a cancelled dialog; the dialog object is left as it was.
  bool ExecuteOpenDialog(TOpenDialog&) override {
    Calls.push_back("ExecuteOpenDialog");
    return false;
  }
  bool ApplyStyle(const String& name) override {
    Calls.push_back("ApplyStyle " + ToUtf8(name));
    return true;
  }
  void WriteDebugLog(const std::string& text) override { Calls.push_back("WriteDebugLog " + text); }

  std::unique_ptr<TControlPeer> CreateFormPeer(TForm&) override { return Peer("Form"); }
  std::unique_ptr<TControlPeer> CreateSpeedButtonPeer(TSpeedButton&) override {
    return Peer("SpeedButton");
  }
  std::unique_ptr<TControlPeer> CreateLabelPeer(TLabel&) override { return Peer("Label"); }
  std::unique_ptr<TControlPeer> CreateEditPeer(TEdit&) override { return Peer("Edit"); }
  std::unique_ptr<TControlPeer> CreateComboBoxPeer(TComboBox&) override { return Peer("ComboBox"); }
  std::unique_ptr<TControlPeer> CreateStatusBarPeer(TStatusBar&) override {
    return Peer("StatusBar");
  }
  std::unique_ptr<TControlPeer> CreateProgressBarPeer(TProgressBar&) override {
    return Peer("ProgressBar");
  }
  std::unique_ptr<TControlPeer> CreateButtonPeer(TButton&) override { return Peer("Button"); }
  std::unique_ptr<TControlPeer> CreateCheckBoxPeer(TCheckBox&) override { return Peer("CheckBox"); }
  std::unique_ptr<TControlPeer> CreateListViewPeer(TListView&) override { return Peer("ListView"); }
  std::unique_ptr<TControlPeer> CreateMemoPeer(TMemo&) override { return Peer("Memo"); }

 private:
  class TPeer : public TControlPeer {
   public:
    // The list is held by reference, not copied: the entry made on destruction must land in the
    // recorder's own log.
    TPeer(std::string kind, std::vector<std::string>& calls)
        : FKind(std::move(kind)), FCalls(calls) {}
    ~TPeer() override { FCalls.push_back("free " + FKind); }
    void Sync() override {}

   private:
    std::string FKind;
    std::vector<std::string>& FCalls;
  };

  // The kind is the middle part of the entry: "Label" gives "CreateLabelPeer" now and "free Label"
  // when the owner of the returned pointer lets go of it.
  std::unique_ptr<TControlPeer> Peer(const std::string& kind) {
    Calls.push_back("Create" + kind + "Peer");
    return std::make_unique<TPeer>(kind, Calls);
  }
};

// Lives as long as the process, as a backend must: a later test's application
// replaces it in the core only when that application opens.
TRecordingBackend& Recorder() {
  // Made on the first call and never deleted, so no destructor at the end of the process takes it
  // from something that still refers to it. The log therefore carries over from test to test,
  // which is why SetUp clears it.
  static auto* backend = new TRecordingBackend;
  return *backend;
}

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the application is made, so that "Initialize" is the first entry a test
    // finds.
    Recorder().Calls.clear();
    new TApplication(Recorder());
  }
  // Deletes whatever Application points to by then, so a test that deletes it itself must first
  // put a new one in its place.
  void TearDown() override { delete Application; }
  static std::vector<std::string>& Calls() { return Recorder().Calls; }
};

TEST_F(BackendTest, EachKindOfControlGetsItsWidgetFromItsOwnFactory) {
  // The factory's name serves twice: as the one log entry expected and as the label of a failure.
  struct TCase {
    const char* Factory;
    std::function<TControl*(TForm*)> Make;
  };
  const TCase cases[] = {
      {"CreateSpeedButtonPeer", [](TForm* form) { return new TSpeedButton(form, form); }},
      {"CreateLabelPeer", [](TForm* form) { return new TLabel(form, form); }},
      {"CreateEditPeer", [](TForm* form) { return new TEdit(form, form); }},
      {"CreateComboBoxPeer", [](TForm* form) { return new TComboBox(form, form); }},
      {"CreateStatusBarPeer", [](TForm* form) { return new TStatusBar(form, form); }},
      {"CreateProgressBarPeer", [](TForm* form) { return new TProgressBar(form, form); }},
      {"CreateButtonPeer", [](TForm* form) { return new TButton(form, form); }},
      {"CreateCheckBoxPeer", [](TForm* form) { return new TCheckBox(form, form); }},
      {"CreateListViewPeer", [](TForm* form) { return new TListView(form, form); }},
      {"CreateMemoPeer", [](TForm* form) { return new TMemo(form, form); }},
  };
  auto* form = new TForm(Application);
  // Shown before the loop, since a control made on a form that is already up gets its widget in
  // its constructor. Made earlier, it would have no peer to check yet.
  form->Show();
  for (const TCase& c : cases) {
    // Drops the form's entry, or that of the control before. The comparison below then also fails
    // on a second factory call for the same control.
    Calls().clear();
    TControl* control = c.Make(form);
    EXPECT_NE(control->Peer(), nullptr) << c.Factory;
    EXPECT_EQ(Calls(), std::vector<std::string>{c.Factory});
  }
}

TEST_F(BackendTest, ControlsMadeBeforeTheWindowGetTheirWidgetsRightAfterTheForm) {
  auto* form = new TForm(Application);
  new TLabel(form, form);
  new TSpeedButton(form, form);
  EXPECT_EQ(Calls(), std::vector<std::string>{"Initialize"});
  form->Show();
  // The form's widget has to exist before those of its controls, which follow in the order they
  // were made.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Initialize", "CreateFormPeer", "CreateLabelPeer",
                                               "CreateSpeedButtonPeer"}));
}

TEST_F(BackendTest, ShutdownComesBeforeTheWidgetsAreFreed) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  new TEdit(form, form);
  form->Show();
  // Drops the entries of start and creation, leaving just what the delete causes.
  Calls().clear();
  delete Application;
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Shutdown", "free Edit", "free Form"}));
  // For TearDown.
  new TApplication(Recorder());
}

TEST_F(BackendTest, PostsWakeTheBackendAndBoxesDialogsStyleAndDebugLogGoThroughIt) {
  auto* form = new TForm(Application);
  Calls().clear();
  // Nothing runs a loop here, so the "Wake" entry must come from the post itself, not from the
  // handling of the message.
  PostMessageA(form->Handle(), 0x8000, 0, 0);
  MessageBoxA(0, u"Запись завершена", u"", mbIconInformation);
  TOpenDialog dialog(nullptr);
  dialog.Execute();
  TStyleManager::TrySetStyle(u"Light");
  WriteDebugLog("SCOREBOARD:Finish");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Wake", "ShowMessageBox Запись завершена",
                                               "ExecuteOpenDialog", "ApplyStyle Light",
                                               "WriteDebugLog SCOREBOARD:Finish"}));
}

}  // namespace
}  // namespace vcl::test
