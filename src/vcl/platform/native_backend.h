// The backend class of a window system, the same for every one of them: it is
// declared in the namespace of the native.h that includes it, after
// vcl/backend.h, so that each backend's files define its members there.
// Hence no includes of its own.

class TNativeBackend final : public TBackend {
 public:
  // loop.cpp
  void Initialize() override;
  void Shutdown() override;
  void PumpEvents() override;
  void WaitForEvents(std::int64_t maxMilliseconds) override;
  void Wake() override;
  // boxes.cpp
  int ShowMessageBox(HWND owner, const String& text, const String& caption,
                     unsigned flags) override;
  // dialogs.cpp
  bool ExecuteOpenDialog(TOpenDialog& dialog) override;
  // style.cpp
  bool ApplyStyle(const String& name) override;
  // loop.cpp on GTK, style.cpp on Win32
  void WriteDebugLog(const std::string& utf8Text) override;
  // form.cpp
  std::unique_ptr<TControlPeer> CreateFormPeer(TForm& form) override;
  // controls.cpp
  std::unique_ptr<TControlPeer> CreateSpeedButtonPeer(TSpeedButton& button) override;
  std::unique_ptr<TControlPeer> CreateLabelPeer(TLabel& label) override;
  std::unique_ptr<TControlPeer> CreateEditPeer(TEdit& edit) override;
  std::unique_ptr<TControlPeer> CreateComboBoxPeer(TComboBox& comboBox) override;
  std::unique_ptr<TControlPeer> CreateStatusBarPeer(TStatusBar& statusBar) override;
  std::unique_ptr<TControlPeer> CreateProgressBarPeer(TProgressBar& progressBar) override;
  std::unique_ptr<TControlPeer> CreateButtonPeer(TButton& button) override;
  std::unique_ptr<TControlPeer> CreateCheckBoxPeer(TCheckBox& checkBox) override;
  // lists.cpp
  std::unique_ptr<TControlPeer> CreateListViewPeer(TListView& listView) override;
  std::unique_ptr<TControlPeer> CreateMemoPeer(TMemo& memo) override;
};
