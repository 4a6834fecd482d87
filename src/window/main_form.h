// The updater's main window: every control of its form description, the device
// monitor, the firmware update and the service commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "device_monitor.h"
#include "vcl/forms.h"
#include "zarvik/host/link_host.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/image.h"

class TTrackForm;

// Also the device link's listener: its reports come as the window's messages.
class TmainForm : public vcl::TForm, private zarvik::TLinkListener {
 public:
  // Components, in the order of the form description's fields.
  vcl::TStatusBar* mainStatusBar;
  vcl::TTimer* timeoutTimer;
  vcl::TSpeedButton* sSpeedButton1;
  vcl::TSpeedButton* sbErase;
  vcl::TSpeedButton* sbSelectFile;
  vcl::TOpenDialog* openDialog;
  vcl::TLabel* lFileName;
  vcl::TSpeedButton* sbWriteMem;
  vcl::TProgressBar* pbProgress;
  vcl::TEdit* Edit1;
  vcl::TSpeedButton* sSpeedButton2;
  vcl::TTimer* Timer1;
  vcl::TEdit* Edit2;
  vcl::TSpeedButton* sSpeedButton3;
  vcl::TLabel* Label1;
  vcl::TLabel* Label2;
  vcl::TComboBox* cbIpList;
  // The link's send side, while FLinkHost runs it.
  zarvik::TDataExchangeThread* FExchangeThread = nullptr;
  // Runs the device link from the window's show to its close.
  std::unique_ptr<zarvik::TLinkHost> FLinkHost;

  // Where the device link listens and sends; tests change it before Show.
  zarvik::TLinkConfig LinkConfig;

  // The window's own state: what the device monitor has heard, and the image
  // that the update procedure writes.
  TDeviceMonitor FDeviceMonitor;
  zarvik::update::TFirmwareImage FImage;

  // Told of every device report after the window has handled it: the track
  // window listens to the same link here.
  std::function<void(const zarvik::TDeviceReport&)> OnLinkReport;
  // Told of every scoreboard text: the track window names the scoreboards.
  std::function<void(std::uint32_t address, std::string_view text)> OnScoreboardText;

  explicit TmainForm(vcl::TComponent* Owner);
  ~TmainForm() override;

  // The track window, made on its first opening (Ctrl+T).
  void ShowTrackForm();
  TTrackForm* TrackForm() const { return FTrackForm; }
  // Whether the window's own transfer runs.
  bool Transferring() const;
  // The update commands, which wait while the track window flashes. An erase
  // armed here is given up then: its device's acknowledgement of the track
  // window's erase would begin this window's transfer beside that one.
  void SetUpdateCommandsEnabled(bool enabled);

  void Dispatch(void* Message) override;

  void FormShow(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormKeyDown(vcl::TObject* Sender, unsigned short& Key, vcl::TShiftState Shift);
  void handleMessage(vcl::TMessage& Message);
  void gpsCalib(vcl::TMessage& Message);

  // Device monitor.
  void cbIpListChange(vcl::TObject* Sender);
  void timeoutTimerTimer(vcl::TObject* Sender);
  void Timer1Timer(vcl::TObject* Sender);

  // Firmware image and update procedure.
  void sbSelectFileClick(vcl::TObject* Sender);
  void sSpeedButton1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void sSpeedButton1Click(vcl::TObject* Sender);
  void sbEraseClick(vcl::TObject* Sender);
  void sbWriteMemClick(vcl::TObject* Sender);

  // Service commands.
  void sSpeedButton2Click(vcl::TObject* Sender);
  void sSpeedButton3Click(vcl::TObject* Sender);

 private:
  void DeviceReported(const zarvik::TDeviceReport& report) override;
  void GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) override;
  void ScoreboardTextReported(std::uint32_t sender, std::string_view text) override;
  void LoadFormDescription();
  void WireEvents();
  void HandleStateReport(std::uint16_t stateWord, std::uint32_t address);
  // The REPORT_ERASED and REPORT_BLOCK_RESULT branches of handleMessage.
  void HandleErasedReport(std::uint32_t address);
  void HandleBlockResultReport(std::uint16_t value, std::uint32_t address);
  // Hands a state report to the running transfer; false when none runs.
  bool PassStateReportToTransfer(std::uint16_t stateWord, std::uint32_t address);

  // --- Firmware update state (owned by the update procedure's files) ---
  // The engine's update of the device the last erase went to, from the erase
  // until its transfer has ended; null before the first erase and after.
  struct TUpdateSession;
  struct TUpdateSessionDeleter {
    void operator()(TUpdateSession* session) const;
  };
  std::unique_ptr<TUpdateSession, TUpdateSessionDeleter> FUpdateSession;
  int ScoreboardMode = 0;
  void SetTransferControlsEnabled(bool enabled);
  // Ends the update of an erase that waits for its acknowledgement.
  void GiveUpArmedErase();
  void AbandonFlash();
  void Warn(const std::string& warning);
  void NameFlashesLeftUnfinished();
  bool FHistoryWarned = false;
  // --- end of firmware update state ---
  TTrackForm* FTrackForm = nullptr;
};

extern TmainForm* mainForm;
