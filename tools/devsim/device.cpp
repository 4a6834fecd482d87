#include "device.h"

#include "zarvik/protocol/image.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace zarvik::devsim {

namespace {

// The values a CMD_BLOCK_RESULT frame carries back to the host.
constexpr std::uint16_t kBlockWritten = 0;
constexpr std::uint16_t kBlockRefused = 1;

// Ends at the first NUL, or at the end of the datagram if there is none. The view points into the
// datagram and must not outlive it.
std::string_view TextOf(std::span<const std::uint8_t> datagram) {
  auto end = std::find(datagram.begin(), datagram.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(datagram.data()),
          static_cast<std::size_t>(end - datagram.begin())};
}

// Lengths must match too, so trailing bytes make a datagram differ. The cast matters where char is
// signed: a byte above 0x7F would otherwise compare as a negative number.
bool SameBytes(std::span<const std::uint8_t> datagram, std::string_view expected) {
  return std::equal(datagram.begin(), datagram.end(), expected.begin(), expected.end(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

bool IsBlockFrame(std::span<const std::uint8_t> datagram) {
  return datagram.size() == kBlockFrameSize && ReadLe16(datagram.data()) == kBlockStartMarker &&
         ReadLe16(datagram.data() + kBlockFrameSize - 2) == kEndMarker;
}

// An answer of the updater: marker, good checksum, bytes 4-5 equal to 1.
bool IsClockAnswer(std::span<const std::uint8_t> datagram) {
  if (datagram.size() != kClockRecordSize || ReadLe16(datagram.data()) != kClockRecordMarker) {
    return false;
  }
  unsigned sum = 0;
  for (std::uint8_t byte : datagram) {
    sum += byte;
  }
  // The checksum is good when all bytes add up to a multiple of 256: a sum of 1024 passes, 1000
  // leaves 232 and fails.
  return sum % 256 == 0 && ReadLe16(datagram.data() + 4) == 1;
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The name that lose-first-command and lose-first-answer know a datagram by;
// empty for any other.
std::string_view FaultName(std::span<const std::uint8_t> datagram, TDeviceKind kind) {
  if (datagram.size() == kCommandFrameSize && HasCommandFrameMarkers(datagram.data())) {
    const std::uint16_t command = FrameCommand(datagram.data());
    const bool faulted =
        command == CMD_ENTER_BOOT || command == CMD_ERASE || command == CMD_BLOCK_RESULT;
    return faulted ? CommandName(command) : "";
  }
  const std::string_view boot =
      FactsOf(kind).BootsAsScoreboard ? kScoreboardBootPrefix : kConsoleBootPrefix;
  return TextOf(datagram).starts_with(boot) ? "boot-text" : "";
}

const char* ModeName(TDeviceMode mode) {
  return mode == TDeviceMode::Update ? "update" : "working";
}

}  // namespace

bool IsGpsCalibrationStart(std::span<const std::uint8_t> datagram) {
  return SameBytes(datagram, GpsCalibStartDatagram());
}

// The settings and the log are kept by reference and must outlive the device.
TDevice::TDevice(TDeviceConfig config, const TSimSettings& settings, TEventSink& log)
    : FConfig(std::move(config)), FSettings(settings), FLog(log), FHost(settings.Host) {}

std::uint16_t TDevice::ListenPort() const {
  return DevicePort(FConfig.Kind);
}

std::vector<TOutgoing> TDevice::Receive(std::span<const std::uint8_t> datagram, TEndpoint peer,
                                        TClock now) {
  std::vector<TOutgoing> out;
  FNowMilliseconds = now.MonotonicMilliseconds;
  WakeUp(now, out);
  if (now.MonotonicMilliseconds < FBootedAtMilliseconds) {
    FLog.Write(Record("booting"));
  } else if (now.MonotonicMilliseconds < FBusyUntilMilliseconds) {
    TLogRecord record = Record("deferred");
    DescribeDatagram(record, datagram);
    FLog.Write(record);
    FDeferred.push_back({{datagram.begin(), datagram.end()}, peer});
  } else {
    Handle(datagram, peer, now, out);
  }
  return out;
}

void TDevice::WakeUp(TClock now, std::vector<TOutgoing>& out) {
  if (FBooting && now.MonotonicMilliseconds >= FBootedAtMilliseconds) {
    FBooting = false;
    FLog.Write(Record("booted").Add("mode", ModeName(FMode)));
  }
  // A deferred datagram may make the device busy again: the rest wait on.
  while (!FDeferred.empty() && now.MonotonicMilliseconds >= FBusyUntilMilliseconds) {
    TDeferred next = std::move(FDeferred.front());
    FDeferred.pop_front();
    Handle(next.Bytes, next.Peer, now, out);
  }
}

void TDevice::Handle(std::span<const std::uint8_t> datagram, TEndpoint peer, TClock now,
                     std::vector<TOutgoing>& out) {
  const std::string_view name = FaultName(datagram, FConfig.Kind);
  if (FConfig.Faults.LostFirstArrivals.contains(name) && FLostArrivals.emplace(name).second) {
    FLog.Write(Record("lost").Add("command", name));
    return;
  }
  const std::size_t answered = out.size();
  Dispatch(datagram, peer, now, out);
  LoseFirstAnswers(out, answered);
}

void TDevice::LoseFirstAnswers(std::vector<TOutgoing>& out, std::size_t from) {
  for (auto answer = out.begin() + static_cast<std::ptrdiff_t>(from); answer != out.end();) {
    const std::string_view name = FaultName(answer->Bytes, FConfig.Kind);
    if (!name.empty() && FConfig.Faults.LostFirstAnswers.contains(name) &&
        FLostAnswers.emplace(name).second) {
      FLog.Write(Record("lost").Add("answer", name));
      answer = out.erase(answer);
    } else {
      ++answer;
    }
  }
}

void TDevice::Dispatch(std::span<const std::uint8_t> datagram, TEndpoint peer, TClock now,
                       std::vector<TOutgoing>& out) {
  FHost = peer.Address;
  // The boot text must be the very next datagram after CMD_ENTER_BOOT.
  std::optional<TEndpoint> armedBy = std::exchange(FBootArmedBy, std::nullopt);
  if (datagram.size() == kCommandFrameSize && HasCommandFrameMarkers(datagram.data())) {
    HandleCommand(datagram.data(), peer, out);
  } else if (IsBlockFrame(datagram)) {
    HandleBlock(datagram, peer, out);
  } else if (IsClockAnswer(datagram)) {
    if (FConfig.Kind == TDeviceKind::Console) {
      HandleClockAnswer(datagram.data(), now);
    }
  } else if (FConfig.Kind == TDeviceKind::Decoder &&
             TextOf(datagram).starts_with(kConsoleBootPrefix)) {
    if (!armedBy || *armedBy != peer) {
      Refuse("boot text without CMD_ENTER_BOOT before it");
    } else if (!SameBytes(datagram, ConsoleBootDatagram(FSettings.Boot.ConsoleToken))) {
      Refuse("wrong console boot text");
    } else {
      EnterUpdateMode(peer, out);
    }
  } else if (FactsOf(FConfig.Kind).BootsAsScoreboard &&
             TextOf(datagram).starts_with(kScoreboardBootPrefix)) {
    if (IsScoreboardBootText(datagram)) {
      EnterUpdateMode(peer, out);
    } else {
      Refuse("scoreboard boot text not for this device");
    }
  } else {
    HandleText(TextOf(datagram), datagram, peer, out);
  }
}

void TDevice::HandleText(std::string_view text, std::span<const std::uint8_t> datagram,
                         TEndpoint peer, std::vector<TOutgoing>& out) {
  // A console only learns where the host is.
  if (FactsOf(FConfig.Kind).BootsAsScoreboard) {
    if (text == kScoreboardCheckText) {
      std::string name = FConfig.Name.empty() ? "OK" : FConfig.Name;
      out.push_back(Text(std::string(kScoreboardPrefix) + name, peer.Address));
      out.push_back(StateFrame(peer.Address));
    }
  } else if (FConfig.Kind == TDeviceKind::Decoder) {
    if (text == kProbeText) {
      out.push_back(StateFrame(peer.Address));
    } else if (IsGpsCalibrationStart(datagram)) {
      TOutgoing result = GpsText(peer.Address);
      result.DelayMilliseconds = FSettings.GpsDelayMilliseconds;
      out.push_back(std::move(result));
    }
  } else if (FConfig.Kind == TDeviceKind::Repeater && text == kProbeText) {
    out.push_back(Text(std::string(kRepeaterPrefix) + "OK", peer.Address));
  }
}

bool TDevice::IsScoreboardBootText(std::span<const std::uint8_t> datagram) const {
  // The text built with an empty name suits every scoreboard with this token; the one with a name
  // suits only the scoreboard that bears it.
  auto general = ScoreboardBootDatagram("", FSettings.Boot.ScoreboardToken);
  if (general && SameBytes(datagram, *general)) {
    return true;
  }
  if (FConfig.Name.empty()) {
    return false;
  }
  auto named = ScoreboardBootDatagram(FConfig.Name, FSettings.Boot.ScoreboardToken);
  return named && SameBytes(datagram, *named);
}

void TDevice::HandleCommand(const std::uint8_t* frame, TEndpoint peer,
                            std::vector<TOutgoing>& out) {
  if (!TalksFrames()) {
    return;
  }
  switch (FrameCommand(frame)) {
    case CMD_ENTER_BOOT:
      if (FactsOf(FConfig.Kind).BootsAsScoreboard) {
        Refuse("CMD_ENTER_BOOT is not how a scoreboard enters its update mode");
      } else if (ReadLe32(frame + 6) != FSettings.Boot.GuardWord1 ||
                 ReadLe32(frame + 10) != FSettings.Boot.GuardWord2) {
        Refuse("wrong guard words");
      } else {
        FBootArmedBy = peer;
        FLog.Write(Record("boot-armed"));
      }
      break;
    case CMD_ERASE:
      if (FMode != TDeviceMode::Update) {
        Refuse("CMD_ERASE outside the update mode");
        break;
      }
      FImage = TImageState{};
      FImage.Erased = true;
      FLastBlock.reset();
      FBlocksWritten = 0;
      FLog.Write(Record("erased"));
      out.push_back(Frame(CMD_ERASE, 0, peer.Address));
      break;
    case CMD_RESET:
      if (FConfig.Faults.LoseFirstReset && !FResetLost) {
        FResetLost = true;
        FLog.Write(Record("lost").Add("command", "CMD_RESET"));
        break;
      }
      if (FConfig.Faults.IgnoreReset) {
        FLog.Write(Record("reset-ignored").Add("mode", ModeName(FMode)));
        break;
      }
      Restart(peer, out);
      break;
    default:
      break;
  }
}

void TDevice::HandleBlock(std::span<const std::uint8_t> block, TEndpoint peer,
                          std::vector<TOutgoing>& out) {
  if (!TalksFrames() || FMode != TDeviceMode::Update) {
    Refuse("block outside the update mode");
    return;
  }
  const std::uint32_t offset = ReadLe32(block.data() + 2);
  const std::uint32_t length = ReadLe32(block.data() + 6);
  const auto data = block.subspan(10, std::min<std::size_t>(length, kBlockDataSize));
  auto answer = [&](std::uint16_t value) {
    out.push_back(Frame(CMD_BLOCK_RESULT, value, peer.Address));
  };
  const std::uint32_t number = offset / kBlockDataSize;
  const bool whole = offset % kBlockDataSize == 0;
  if (whole && FConfig.Faults.IgnoredBlocks.contains(number)) {
    Refuse("fault: ignored block", offset);
    return;
  }
  if (whole && FConfig.Faults.LostFirstSends.contains(number) && FLostOnce.insert(number).second) {
    FLog.Write(Record("lost").Add("offset", std::int64_t{offset}));
    return;
  }
  if (whole && FConfig.Faults.RestartAtBlock == number) {
    FLog.Write(Record("restart").Add("reason", "fault"));
    SetMode(TDeviceMode::Working);
    Report(StateFrame(peer.Address), out);
    return;
  }
  if (whole && FConfig.Faults.RebootAtBlock == number && !FRebooted) {
    Reboot(offset, peer, out);
    return;
  }
  // A resend of the block just written: its answer was lost or late. Written
  // once, acknowledged again.
  if (FLastBlock && FLastBlock->first == offset && std::ranges::equal(FLastBlock->second, data)) {
    FLog.Write(Record("block-repeated").Add("offset", std::int64_t{offset}));
    answer(kBlockWritten);
    return;
  }
  if (!FImage.Erased) {
    Refuse("block before CMD_ERASE", offset);
  } else if (FConfig.Faults.RefusedBlocks.contains(offset / 1024u) &&
             offset % kBlockDataSize == 0) {
    Refuse("fault: refused block", offset);
  } else if (offset != FImage.Image.size() || offset % kBlockDataSize != 0) {
    Refuse("block out of order", offset);
  } else if (length == 0 || length > kBlockDataSize ||
             std::uint64_t{offset} + length > kMaxImageSize) {
    Refuse("bad block length", length);
  } else {
    FImage.Image.insert(FImage.Image.end(), data.begin(), data.end());
    FLastBlock.emplace(offset, std::vector<std::uint8_t>(data.begin(), data.end()));
    ++FBlocksWritten;
    FLog.Write(Record("block-written")
                   .Add("offset", std::int64_t{offset})
                   .Add("block_length", std::int64_t{length}));
    TOutgoing result = Frame(CMD_BLOCK_RESULT, kBlockWritten, peer.Address);
    if (WritesSlowly(number)) {
      // Busy as a flash in a sector erase: it answers late and hears nothing meanwhile.
      result.DelayMilliseconds = FConfig.Faults.SlowMilliseconds;
      FBusyUntilMilliseconds = FNowMilliseconds + FConfig.Faults.SlowMilliseconds;
      FLog.Write(Record("slow-block")
                     .Add("offset", std::int64_t{offset})
                     .Add("slow_ms", std::int64_t{FConfig.Faults.SlowMilliseconds}));
    }
    out.push_back(std::move(result));
    return;
  }
  answer(kBlockRefused);
}

void TDevice::Restart(TEndpoint peer, std::vector<TOutgoing>& out) {
  if (!TalksFrames()) {
    return;
  }
  if (FMode == TDeviceMode::Update && FImage.Erased) {
    FImage.CrcOk = IsSealedImage(FImage.Image);
    StoreImage();
    FLog.Write(Record("image")
                   .Add("size", static_cast<std::int64_t>(FImage.Image.size()))
                   .Add("crc_ok", FImage.CrcOk)
                   .Add("file", FImage.File));
    if (!FImage.CrcOk) {
      // Booting a broken image would brick the device: it stays in update mode.
      Refuse("restart refused: image CRC is not zero");
      Report(StateFrame(peer.Address), out);
      return;
    }
    FImage.Erased = false;
  }
  FLog.Write(Record("restart"));
  SetMode(TDeviceMode::Working);
  StartBoot();
  TOutgoing state = StateFrame(peer.Address);
  state.DelayMilliseconds += FSettings.BootMilliseconds;
  Report(std::move(state), out);
}

// A watchdog reset in the middle of the transfer: the application shows for
// a moment, then the bootloader comes back where the flash left off, so no
// later block is refused for it.
void TDevice::Reboot(std::uint32_t offset, TEndpoint peer, std::vector<TOutgoing>& out) {
  FRebooted = true;
  if (FConfig.Faults.RebootWipes) {
    std::ranges::fill(FImage.Image, std::uint8_t{0xFF});
  }
  FLog.Write(Record("reboot")
                 .Add("offset", std::int64_t{offset})
                 .Add("wiped", FConfig.Faults.RebootWipes)
                 .Add("boot_ms", std::int64_t{FSettings.BootMilliseconds}));
  Report(StateFrame(peer.Address, TDeviceMode::Working), out);
  StartBoot();
}

// A boot: the device hears and says nothing until it is up, and forgets what
// it had not handled yet.
void TDevice::StartBoot() {
  FBootedAtMilliseconds = FNowMilliseconds + FSettings.BootMilliseconds;
  FBooting = true;
  FDeferred.clear();
}

bool TDevice::WritesSlowly(std::uint32_t number) {
  const TFaults& faults = FConfig.Faults;
  return faults.SlowEveryBlock ||
         (faults.SlowBlocks.contains(number) && FSlowDone.insert(number).second);
}

void TDevice::EnterUpdateMode(TEndpoint peer, std::vector<TOutgoing>& out) {
  if (FMode == TDeviceMode::Update) {
    // The scoreboard boot text comes twice, unicast and broadcast.
    FLog.Write(Record("already-in-update-mode"));
  } else {
    FBlocksWritten = 0;
    SetMode(TDeviceMode::Update);
  }
  Report(StateFrame(peer.Address), out);
}

void TDevice::SetMode(TDeviceMode mode) {
  if (mode == FMode) {
    return;
  }
  FMode = mode;
  FLog.Write(Record("mode").Add("mode", ModeName(mode)));
}

// A positive offset means the answer is ahead of the simulator's clock. With a tolerance of 2000
// ms, up to 2000000 us either way is accepted, but a time ending in 500 us still fails, as it is
// not a whole millisecond. The tolerance is widened to a signed type before it is multiplied and
// negated, as an unsigned one would wrap.
void TDevice::HandleClockAnswer(const std::uint8_t* record, TClock now) {
  const std::uint64_t time = ReadLe64(record + 7);
  const std::int64_t offsetUs =
      static_cast<std::int64_t>(time) - static_cast<std::int64_t>(now.UtcMicroseconds);
  const bool wholeMilliseconds = time % 1000 == 0;
  const bool inTolerance = offsetUs <= std::int64_t{FSettings.ClockToleranceMilliseconds} * 1000 &&
                           offsetUs >= -std::int64_t{FSettings.ClockToleranceMilliseconds} * 1000;
  FLog.Write(Record("clock-check")
                 .Add("ok", inTolerance && wholeMilliseconds)
                 .Add("offset_us", offsetUs)
                 .Add("whole_ms", wholeMilliseconds));
}

std::vector<TOutgoing> TDevice::Tick(TClock now) {
  std::vector<TOutgoing> out;
  FNowMilliseconds = now.MonotonicMilliseconds;
  WakeUp(now, out);
  // A report that falls due while the device is busy goes out when it is done.
  if (now.MonotonicMilliseconds < std::max(FNextReportMilliseconds, FBusyUntilMilliseconds)) {
    return out;
  }
  const bool never = FSettings.StateIntervalMilliseconds == 0 || FConfig.Faults.Quiet;
  FNextReportMilliseconds = never ? std::numeric_limits<std::int64_t>::max()
                                  : now.MonotonicMilliseconds + FSettings.StateIntervalMilliseconds;
  if (never || !FHost || now.MonotonicMilliseconds < FBootedAtMilliseconds) {
    return out;
  }
  if (TalksFrames()) {
    out.push_back(StateFrame(*FHost));
  } else if (FConfig.Kind == TDeviceKind::Console) {
    out.push_back(ClockRequest(*FHost));
  }
  return out;
}

std::int64_t TDevice::NextTickMilliseconds() const {
  std::int64_t next = std::max(FNextReportMilliseconds, FBusyUntilMilliseconds);
  if (!FDeferred.empty()) {
    next = std::min(next, FBusyUntilMilliseconds);
  }
  if (FBooting) {
    next = std::min(next, FBootedAtMilliseconds);
  }
  return next;
}

std::vector<TOutgoing> TDevice::HearGpsCalibrationElsewhere(TEndpoint host, TClock now) {
  std::vector<TOutgoing> out;
  const std::optional<unsigned> delay = FConfig.Faults.GpsUnaskedMilliseconds;
  if (FConfig.Kind != TDeviceKind::Decoder || !delay ||
      now.MonotonicMilliseconds < FBootedAtMilliseconds) {
    return out;
  }
  FLog.Write(Record("gps-unasked").Add("delay_ms", std::int64_t{*delay}));
  TOutgoing text = GpsText(host.Address);
  text.DelayMilliseconds = *delay;
  out.push_back(std::move(text));
  return out;
}

void TDevice::LogFinalState() {
  TLogRecord record = Record("final");
  record.Add("mode", ModeName(FMode));
  if (TalksFrames()) {
    record.Add("image_size", static_cast<std::int64_t>(FImage.Image.size()))
        .Add("crc_ok", FImage.CrcOk)
        .Add("file", FImage.File);
  }
  FLog.Write(record);
}

std::uint16_t TDevice::StateWord(TDeviceMode mode) const {
  if (mode == TDeviceMode::Update) {
    return static_cast<std::uint16_t>(0x8000u | (FBlocksWritten & 0xFFu));
  }
  return FConfig.WorkingState;
}

bool TDevice::TalksFrames() const {
  return FactsOf(FConfig.Kind).TakesImage;
}

TEndpoint TDevice::FrameDestination(TIpv4Address host) const {
  return {host,
          FactsOf(FConfig.Kind).BootsAsScoreboard ? FSettings.HostAuxPort : FSettings.HostPort};
}

TOutgoing TDevice::Frame(std::uint16_t command, std::uint16_t value, TIpv4Address host) const {
  CommandFrame frame = MakeCommandFrame(command, value);
  return {{frame.begin(), frame.end()}, FrameDestination(host)};
}

// Held back in working mode, they come late, after the update mode's.
TOutgoing TDevice::StateFrame(TIpv4Address host, TDeviceMode mode) const {
  TOutgoing frame = Frame(CMD_STATE, StateWord(mode), host);
  if (mode == TDeviceMode::Working) {
    frame.DelayMilliseconds = FConfig.Faults.HoldWorkingMilliseconds;
  }
  return frame;
}

void TDevice::Report(TOutgoing frame, std::vector<TOutgoing>& out) const {
  if (!FConfig.Faults.Quiet) {
    out.push_back(std::move(frame));
  }
}

TOutgoing TDevice::GpsText(TIpv4Address host) const {
  const auto [first, second] =
      FConfig.Gps.value_or(std::pair{FSettings.GpsFirst, FSettings.GpsSecond});
  return Text("GPSCALIB:" + std::to_string(first) + ',' + std::to_string(second), host);
}

TOutgoing TDevice::Text(std::string_view text, TIpv4Address host) const {
  return {Bytes(text), {host, FSettings.HostPort}};
}

TOutgoing TDevice::ClockRequest(TIpv4Address host) const {
  ClockRecord record{};  // byte 6 = 0: announce; byte 23 bit 0 clear: answer me
  SealClockRecord(record);
  return {{record.begin(), record.end()}, {host, FSettings.HostPort}};
}

void TDevice::StoreImage() {
  if (FSettings.ImageDirectory.empty()) {
    return;
  }
  // The name depends on the device's address alone, so a later image replaces the earlier one.
  FImage.File = FSettings.ImageDirectory + '/' + FormatInetAddr(FConfig.Address) + ".bin";
  std::FILE* file = std::fopen(FImage.File.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(FImage.Image.data(), 1, FImage.Image.size(),
                                                file) == FImage.Image.size();
  // Buffered data may reach the disk only on closing, so a failure here counts as a failed write.
  if (file != nullptr && std::fclose(file) != 0) {
    written = false;
  }
  if (!written) {
    FLog.Write(Record("error").Add("reason", "cannot write image file").Add("file", FImage.File));
    // Cleared so that later records do not name a file that was not fully written.
    FImage.File.clear();
  }
}

// Only logs; an answer to the host is up to the caller. A negative detail means none, while 0,
// such as the offset of the first block, is logged.
void TDevice::Refuse(std::string_view reason, std::int64_t detail) {
  TLogRecord record = Record("refused");
  record.Add("reason", reason);
  if (detail >= 0) {
    record.Add("detail", detail);
  }
  FLog.Write(record);
}

TLogRecord TDevice::Record(std::string_view event) const {
  TLogRecord record(event);
  record.Add("device", FormatInetAddr(FConfig.Address)).Add("kind", DeviceKindName(FConfig.Kind));
  return record;
}

}  // namespace zarvik::devsim
