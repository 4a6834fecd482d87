// The track window: every device the main window's link hears, flashed many
// at once on the update engine's batch, each with its honest outcome.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/forms.h"
#include "zarvik/link/link_listener.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/ipv4_address.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/history.h"
#include "zarvik/update/image.h"

class TmainForm;

// A device as the track window knows it.
struct TTrackDevice {
  zarvik::TDeviceKind Kind = zarvik::TDeviceKind::Decoder;
  std::uint16_t StateWord = 0;
  std::int64_t LastHeard = 0;  // the clock's milliseconds
  bool Checked = false;
  // The run's line for it; empty before its first run.
  vcl::String RunState;
};

class TTrackForm : public vcl::TForm {
 public:
  // A device not heard for this long is greyed.
  static constexpr std::int64_t kQuietMilliseconds = 5000;

  vcl::TLabel* lImageCaption;
  vcl::TButton* btSelectFile;
  vcl::TLabel* lImage;
  vcl::TOpenDialog* openDialog;
  vcl::TListView* lvDevices;
  vcl::TCheckBox* cbAllDecoders;
  vcl::TCheckBox* cbAllScoreboards;
  vcl::TCheckBox* cbOneOfEachKindFirst;
  vcl::TCheckBox* cbStopAfterFailure;
  vcl::TLabel* lParallel;
  vcl::TComboBox* cbParallel;
  vcl::TButton* btStart;
  vcl::TButton* btCancel;
  vcl::TProgressBar* pbTotal;
  vcl::TLabel* lTotal;
  vcl::TMemo* mSummary;
  vcl::TTimer* refreshTimer;

  // Listens to `main`'s device link from now on; `main` outlives it.
  TTrackForm(vcl::TComponent* Owner, TmainForm& main);
  ~TTrackForm() override;

  void Dispatch(void* Message) override;
  bool Running() const { return FRun != nullptr; }
  // The devices in the list's order, by address.
  const std::map<zarvik::TIpv4Address, TTrackDevice>& Devices() const { return FDevices; }

  void btSelectFileClick(vcl::TObject* Sender);
  void lvDevicesCheck(vcl::TObject* Sender, int Index);
  void cbAllClick(vcl::TObject* Sender);
  void btStartClick(vcl::TObject* Sender);
  void btCancelClick(vcl::TObject* Sender);
  void refreshTimerTimer(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

 private:
  struct TRun;

  void MakeControls();
  void LinkReported(const zarvik::TDeviceReport& report);
  void ScoreboardTextHeard(std::uint32_t address, std::string_view text);
  void PassToRun(const zarvik::TDeviceReport& report);
  void ReadHistory();
  void ShowDevices();
  // A listed scoreboard's name; null for an unnamed one and for any other device.
  const std::string* ScoreboardName(zarvik::TIpv4Address address) const;
  vcl::TListRow RowOf(zarvik::TIpv4Address address, const TTrackDevice& device) const;
  // The checked devices that take an image: decoders and scoreboards.
  std::vector<zarvik::TIpv4Address> Chosen() const;
  void StartRun(const std::vector<zarvik::TIpv4Address>& chosen);
  void ShowRunProgress();
  // Its row, and the total when a step ended.
  void ShowDeviceProgress(const zarvik::update::TDeviceUpdate& device, bool stepChanged);
  void ShowTotal();
  void FinishRun();
  void SetRunning(bool running);

  TmainForm& FMain;
  std::map<zarvik::TIpv4Address, TTrackDevice> FDevices;
  // The names scoreboards answer with (Windows-1251), kept apart so that a
  // text alone lists no device.
  std::map<zarvik::TIpv4Address, std::string> FScoreboardNames;
  // The last flash of each device, by the name the history gives it.
  std::map<std::string, zarvik::update::TFlashRecord> FLastFlash;
  zarvik::update::TFirmwareImage FImage;
  std::unique_ptr<TRun> FRun;
};
