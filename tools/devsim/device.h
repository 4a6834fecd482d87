// One simulated device: a state machine with datagrams in and datagrams out,
// free of sockets and clocks so that it can be tested in-process.
#pragma once

#include "eventlog.h"
#include "faults.h"

#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/endpoint.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace zarvik::devsim {

enum class TDeviceMode { Working, Update };

// What every device of one run shares.
struct TSimSettings {
  std::uint16_t HostPort = 1309;              // the updater's main port
  std::uint16_t HostAuxPort = 4309;           // where scoreboards send their frames
  std::optional<TIpv4Address> Host;           // known before the host is heard
  unsigned StateIntervalMilliseconds = 1000;  // 0: no unprompted reports
  std::int32_t GpsFirst = -5;
  std::int32_t GpsSecond = 7;
  unsigned GpsDelayMilliseconds = 500;
  unsigned BootMilliseconds = 1000;  // deaf and silent after a restart
  unsigned ClockToleranceMilliseconds = 2000;
  TBootSettings Boot = DefaultBootSettings();
  std::string ImageDirectory;  // empty: images are kept in memory only
};

struct TDeviceConfig {
  TDeviceKind Kind = TDeviceKind::Decoder;
  std::uint32_t Address = 0;  // network order
  std::string Name;           // a scoreboard's name, Windows-1251
  std::uint16_t WorkingState = 0x0001;
  TFaults Faults;
  std::optional<std::pair<std::int32_t, std::int32_t>> Gps;  // instead of the run's numbers
};

struct TOutgoing {
  std::vector<std::uint8_t> Bytes;
  TEndpoint To;
  unsigned DelayMilliseconds = 0;  // the device's own delay (a GPS calibration takes time)
};

// "STARTGPSCALIB:600" with its NUL, as the host sends it.
bool IsGpsCalibrationStart(std::span<const std::uint8_t> datagram);

struct TClock {
  std::int64_t MonotonicMilliseconds;
  std::uint64_t UtcMicroseconds;
};

struct TImageState {
  bool Erased = false;  // the device has no firmware until a good image is kept
  std::vector<std::uint8_t> Image;
  bool CrcOk = false;  // of the image kept at the last restart
  std::string File;    // where it was stored, if anywhere
};

class TDevice {
 public:
  TDevice(TDeviceConfig config, const TSimSettings& settings, TEventSink& log);

  // The port the device listens on: 2309 for scoreboards, 1309 for the rest.
  std::uint16_t ListenPort() const;
  std::vector<TOutgoing> Receive(std::span<const std::uint8_t> datagram, TEndpoint peer,
                                 TClock now);
  // Unprompted reports that fall due by `now`, and what a busy device had put off.
  std::vector<TOutgoing> Tick(TClock now);
  std::int64_t NextTickMilliseconds() const;
  // The host asked another device for its GPS numbers; with gps-unasked this
  // one sends its own, as if it had been asked.
  std::vector<TOutgoing> HearGpsCalibrationElsewhere(TEndpoint host, TClock now);
  // The final state line written at exit.
  void LogFinalState();

  const TDeviceConfig& Config() const { return FConfig; }
  TDeviceMode Mode() const { return FMode; }
  const TImageState& Image() const { return FImage; }
  std::optional<TIpv4Address> Host() const { return FHost; }

 private:
  struct TDeferred {
    std::vector<std::uint8_t> Bytes;
    TEndpoint Peer;
  };

  // Applies the faults that lose one given datagram, in or out, around Dispatch.
  void Handle(std::span<const std::uint8_t> datagram, TEndpoint peer, TClock now,
              std::vector<TOutgoing>& out);
  void Dispatch(std::span<const std::uint8_t> datagram, TEndpoint peer, TClock now,
                std::vector<TOutgoing>& out);
  // Drops the first answer of each lose-first-answer name from out[from...].
  void LoseFirstAnswers(std::vector<TOutgoing>& out, std::size_t from);
  // Ends a boot that is over and handles what came while the device was busy.
  void WakeUp(TClock now, std::vector<TOutgoing>& out);
  void HandleCommand(const std::uint8_t* frame, TEndpoint peer, std::vector<TOutgoing>& out);
  void HandleBlock(std::span<const std::uint8_t> block, TEndpoint peer,
                   std::vector<TOutgoing>& out);
  void HandleText(std::string_view text, std::span<const std::uint8_t> datagram, TEndpoint peer,
                  std::vector<TOutgoing>& out);
  void HandleClockAnswer(const std::uint8_t* record, TClock now);
  void Restart(TEndpoint peer, std::vector<TOutgoing>& out);
  void Reboot(std::uint32_t offset, TEndpoint peer, std::vector<TOutgoing>& out);
  void StartBoot();
  bool WritesSlowly(std::uint32_t number);
  bool IsScoreboardBootText(std::span<const std::uint8_t> datagram) const;
  void EnterUpdateMode(TEndpoint peer, std::vector<TOutgoing>& out);
  void SetMode(TDeviceMode mode);
  std::uint16_t StateWord(TDeviceMode mode) const;
  bool TalksFrames() const;
  // Frames go to the main port of a decoder's host, the auxiliary port of a
  // scoreboard's.
  TEndpoint FrameDestination(TIpv4Address host) const;
  TOutgoing Frame(std::uint16_t command, std::uint16_t value, TIpv4Address host) const;
  TOutgoing StateFrame(TIpv4Address host) const { return StateFrame(host, FMode); }
  TOutgoing StateFrame(TIpv4Address host, TDeviceMode mode) const;
  // A state report that no probe asked for: a quiet device keeps it.
  void Report(TOutgoing frame, std::vector<TOutgoing>& out) const;
  TOutgoing GpsText(TIpv4Address host) const;
  TOutgoing Text(std::string_view text, TIpv4Address host) const;
  TOutgoing ClockRequest(TIpv4Address host) const;
  void StoreImage();
  void Refuse(std::string_view reason, std::int64_t detail = -1);
  TLogRecord Record(std::string_view event) const;

  TDeviceConfig FConfig;
  const TSimSettings& FSettings;
  TEventSink& FLog;
  TDeviceMode FMode = TDeviceMode::Working;
  std::optional<TEndpoint> FBootArmedBy;  // sent a good CMD_ENTER_BOOT; the boot text must follow
  std::optional<TIpv4Address> FHost;
  std::int64_t FNextReportMilliseconds = 0;
  // The clock of the latest datagram or tick, and the end of the boot after a restart.
  std::int64_t FNowMilliseconds = 0;
  std::int64_t FBootedAtMilliseconds = 0;
  bool FBooting = false;  // the end of the boot is still to be logged
  // A slow write keeps the device busy; what arrives meanwhile waits, in order.
  std::int64_t FBusyUntilMilliseconds = 0;
  std::deque<TDeferred> FDeferred;
  std::set<std::uint32_t> FSlowDone;  // slow-block=N: only its first write is slow
  bool FRebooted = false;
  TImageState FImage;
  std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> FLastBlock;  // offset, data
  std::uint32_t FBlocksWritten = 0;
  std::set<std::uint32_t> FLostOnce;  // blocks whose first send was lost
  bool FResetLost = false;
  std::set<std::string, std::less<>> FLostArrivals;  // lose-first-command names already lost
  std::set<std::string, std::less<>> FLostAnswers;   // lose-first-answer names already lost
};

}  // namespace zarvik::devsim
