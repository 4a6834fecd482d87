#include "options.h"

#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <set>
#include <tuple>
#include <utility>

#include "boot_options.h"
#include "zarvik/protocol/windows1251.h"

namespace zarvik::devsim {

namespace {

// Decimal, or hexadecimal with 0x.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  int base = 10;
  // from_chars does not know the 0x prefix, so it is cut off and the base switched: "0x10" gives
  // 16 and "10" gives 10. A leading 0 alone means nothing special, so "010" is 10 too.
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  T value{};
  auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so the whole text must have been taken:
  // "50ms" fails, and so does "0x" with no digits. A number too large for T fails through the
  // code, such as 70000 for a 16-bit state.
  if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<unsigned> ParsePercent(std::string_view text) {
  auto value = ParseNumber<unsigned>(text);
  // 100 is allowed and hits every datagram, as Chance compares a draw of 0 to 99 with it.
  return value && *value <= 100 ? value : std::nullopt;
}

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  return ParseInetAddr(text);
}

// "A:B", the two numbers of a GPS answer; a comma would end the device option.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseGpsPair(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  auto first = ParseNumber<std::int32_t>(text.substr(0, colon));
  auto second = ParseNumber<std::int32_t>(text.substr(colon + 1));
  if (!first || !second) {
    return std::nullopt;
  }
  return std::pair{*first, *second};
}

// Adds `value` to `names` when it is one of `allowed`.
bool ParseNameAmong(std::string_view value, std::initializer_list<std::string_view> allowed,
                    std::set<std::string, std::less<>>& names) {
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
    return false;
  }
  names.emplace(value);
  return true;
}

// A CLI11 validator returns an empty string to accept a word and an error text to refuse it. It
// may also rewrite the word, hence the plain reference, but this one leaves it alone.
std::string AddressError(std::string& text) {
  return ParseAddress(text) ? std::string() : "not an IPv4 address: \"" + text + "\"";
}

// Without this check, an empty --log would leave LogFile empty, which main takes as no log at all.
std::string EmptyError(std::string& text) {
  return text.empty() ? "must not be empty" : std::string();
}

bool ApplyDeviceKey(TDeviceConfig& device, std::string_view key, std::string_view value) {
  TFaults& faults = device.Faults;
  auto setPercent = [&](unsigned& field) {
    auto parsed = ParsePercent(value);
    return parsed ? (field = *parsed, true) : false;
  };
  auto setUnsigned = [&](unsigned& field) {
    auto parsed = ParseNumber<unsigned>(value);
    return parsed ? (field = *parsed, true) : false;
  };
  auto setFlag = [&](bool& field) {
    field = value.empty();
    return value.empty();
  };
  if (key == "name") {
    auto encoded = EncodeWindows1251(value);
    if (!encoded || encoded->empty() || encoded->size() > kMaxScoreboardNameBytes) {
      return false;
    }
    device.Name = *encoded;
    return true;
  }
  if (key == "state") {
    auto parsed = ParseNumber<std::uint16_t>(value);
    return parsed ? (device.WorkingState = *parsed, true) : false;
  }
  if (key == "drop-in") {
    return setPercent(faults.DropInPercent);
  }
  if (key == "drop-out") {
    return setPercent(faults.DropOutPercent);
  }
  if (key == "dup") {
    return setPercent(faults.DuplicatePercent);
  }
  if (key == "late") {
    return setPercent(faults.LatePercent);
  }
  if (key == "delay-ms") {
    return setUnsigned(faults.DelayMilliseconds);
  }
  if (key == "late-ms") {
    return setUnsigned(faults.LateMilliseconds);
  }
  if (key == "refuse-block") {
    auto parsed = ParseNumber<std::uint32_t>(value);
    return parsed ? (faults.RefusedBlocks.insert(*parsed), true) : false;
  }
  if (key == "lose-first") {
    auto parsed = ParseNumber<std::uint32_t>(value);
    return parsed ? (faults.LostFirstSends.insert(*parsed), true) : false;
  }
  if (key == "lose-first-command") {
    return ParseNameAmong(value, {"CMD_ENTER_BOOT", "CMD_ERASE", "boot-text"},
                          faults.LostFirstArrivals);
  }
  if (key == "lose-first-answer") {
    return ParseNameAmong(value, {"CMD_ERASE", "CMD_BLOCK_RESULT"}, faults.LostFirstAnswers);
  }
  if (key == "hold-working-ms") {
    return setUnsigned(faults.HoldWorkingMilliseconds);
  }
  if (key == "lose-first-reset") {
    return setFlag(faults.LoseFirstReset);
  }
  if (key == "ignore-reset") {
    return setFlag(faults.IgnoreReset);
  }
  if (key == "quiet") {
    return setFlag(faults.Quiet);
  }
  if (key == "dup-ms") {
    return setUnsigned(faults.DuplicateMilliseconds);
  }
  if (key == "slow-block") {
    if (value == "all") {
      faults.SlowEveryBlock = true;
      return true;
    }
    auto parsed = ParseNumber<std::uint32_t>(value);
    return parsed ? (faults.SlowBlocks.insert(*parsed), true) : false;
  }
  if (key == "slow-ms") {
    return setUnsigned(faults.SlowMilliseconds);
  }
  if (key == "reboot-at-block") {
    faults.RebootAtBlock = ParseNumber<std::uint32_t>(value);
    return faults.RebootAtBlock.has_value();
  }
  if (key == "reboot-wipes") {
    return setFlag(faults.RebootWipes);
  }
  if (key == "gps-unasked") {
    faults.GpsUnaskedMilliseconds = ParseNumber<unsigned>(value);
    return faults.GpsUnaskedMilliseconds.has_value();
  }
  if (key == "gps") {
    device.Gps = ParseGpsPair(value);
    return device.Gps.has_value();
  }
  if (key == "ignore-block") {
    auto parsed = ParseNumber<std::uint32_t>(value);
    return parsed ? (faults.IgnoredBlocks.insert(*parsed), true) : false;
  }
  if (key == "restart-at-block") {
    faults.RestartAtBlock = ParseNumber<std::uint32_t>(value);
    return faults.RestartAtBlock.has_value();
  }
  if (key == "silent-after") {
    auto parsed = ParseNumber<std::uint64_t>(value);
    return parsed ? (faults.SilentAfter = *parsed, true) : false;
  }
  if (key == "answer-from") {
    faults.AnswerFrom = ParseAddress(value);
    return faults.AnswerFrom.has_value();
  }
  return false;
}

}  // namespace

TDeviceConfig ParseDeviceText(std::string_view deviceText, std::string& error) {
  TDeviceConfig device;
  error.clear();
  auto comma = deviceText.find(',');
  std::string_view head = deviceText.substr(0, comma);
  auto at = head.find('@');
  auto kind = DeviceKindNamed(head.substr(0, at));
  auto address = at == std::string_view::npos ? std::nullopt : ParseAddress(head.substr(at + 1));
  if (!kind || !address) {
    error = "device \"" + std::string(deviceText) + "\": expected KIND@ADDRESS";
    return device;
  }
  device.Kind = *kind;
  device.Address = *address;
  std::string_view rest = comma == std::string_view::npos ? "" : deviceText.substr(comma + 1);
  std::set<std::string_view, std::less<>> keys;
  while (!rest.empty()) {
    auto next = rest.find(',');
    std::string_view item = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    auto equals = item.find('=');
    std::string_view key = item.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? "" : item.substr(equals + 1);
    if (!ApplyDeviceKey(device, key, value)) {
      error =
          "device \"" + std::string(deviceText) + "\": bad option \"" + std::string(item) + "\"";
      return device;
    }
    keys.insert(key);
  }
  // "late-ms=N" on its own makes every answer late, "dup-ms=N" every answer doubled.
  if (keys.contains("late-ms") && !keys.contains("late")) {
    device.Faults.LatePercent = 100;
  }
  if (keys.contains("dup-ms") && !keys.contains("dup")) {
    device.Faults.DuplicatePercent = 100;
  }
  // A modifier without its fault would change nothing.
  for (auto [modifier, fault] :
       {std::pair{"slow-ms", "slow-block"}, std::pair{"reboot-wipes", "reboot-at-block"}}) {
    if (keys.contains(modifier) && !keys.contains(fault)) {
      error = "device \"" + std::string(deviceText) + "\": " + modifier + " needs " + fault;
      return device;
    }
  }
  return device;
}

TParseResult ParseOptions(const std::vector<std::string_view>& arguments) {
  TParseResult result;
  TOptions& options = result.Options;
  TSimSettings& settings = options.Settings;
  std::vector<std::string> deviceTexts;
  std::string host;
  std::pair<std::int32_t, std::int32_t> gpsResult{settings.GpsFirst, settings.GpsSecond};

  // Parsed as zarvik-fw parses its own; the help is the long text below.
  CLI::App app("zarvik-devsim", "zarvik-devsim");
  app.set_help_flag();
  app.add_flag("-h,--help", options.Help);
  app.add_flag("--version", options.Version);
  app.add_option("--device", deviceTexts)->allow_extra_args(false);
  app.add_option("--host", host)->check(CLI::Validator(AddressError, ""));
  app.add_option("--host-port", settings.HostPort)->check(CLI::Range(1, 65535));
  app.add_option("--host-aux-port", settings.HostAuxPort)->check(CLI::Range(1, 65535));
  app.add_option("--state-interval-ms", settings.StateIntervalMilliseconds);
  app.add_option("--gps-result", gpsResult)->delimiter(',');
  app.add_option("--gps-delay-ms", settings.GpsDelayMilliseconds);
  app.add_option("--boot-ms", settings.BootMilliseconds);
  app.add_option("--clock-tolerance-ms", settings.ClockToleranceMilliseconds);
  cli::AddBootOptions(app, settings.Boot);
  app.add_option("--image-dir", settings.ImageDirectory)->check(CLI::Validator(EmptyError, ""));
  app.add_option("--log", options.LogFile)->check(CLI::Validator(EmptyError, ""));
  app.add_option("--seed", options.Seed);

  // CLI11 takes the words last to first.
  std::vector<std::string> words(arguments.rbegin(), arguments.rend());
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    result.Error = error.what();
    return result;
  }
  if (const std::optional<std::uint32_t> address = ParseAddress(host)) {
    settings.Host = TIpv4Address(*address);
  }
  std::tie(settings.GpsFirst, settings.GpsSecond) = gpsResult;
  for (const std::string& deviceText : deviceTexts) {
    options.Devices.push_back(ParseDeviceText(deviceText, result.Error));
    if (!result.Error.empty()) {
      return result;
    }
  }
  if (!options.Help && !options.Version && options.Devices.empty()) {
    result.Error = "no --device given";
  }
  return result;
}

// In this raw string quotes and line breaks stand as typed, but a closing bracket directly
// followed by a double quote would end it. The defaults are typed by hand: 4000 for late-ms
// repeats TFaults::LateMilliseconds and 1 for --seed repeats TOptions::Seed, so a new default must
// be entered here too. main prints the text with fputs, which takes the % signs as plain
// characters; a printf format would not.
const char* HelpText() {
  return R"(Usage: zarvik-devsim --device KIND@ADDRESS[,FAULT...] [--device ...] [OPTIONS]

Simulates devices of the kart-timing network, each on its own IPv4 address,
which must be configured on this machine (run it inside a private network
namespace: man zarvik-devsim shows how to make one, a test network for the
tools). One process, all devices at once.

Device kinds:
  decoder     Listens on ADDRESS:1309. Answers the probe "ZARVIKO" with a
              CMD_STATE frame to the sender's address at the host port.
              Reports its state unprompted every --state-interval-ms to the
              host it heard last (or --host). CMD_ENTER_BOOT with the right
              guard words, followed at once by the console boot text
              "KIVOTS:BOOT:"+token (19 bytes with NUL), puts it in update mode
              (StateWord 0x8000 | blocks written, low 8 bits). In update mode:
              CMD_ERASE empties the image and is answered by CMD_ERASE value 0;
              each BlockFrame is answered by CMD_BLOCK_RESULT: 0 when written,
              1 when refused (before the erase, offset not the end of the image
              or not a multiple of 1024, length 0 or over 1024, past 1 MiB).
              A resend of the block just written (same offset and data) is
              answered 0 and not written again. CMD_RESET checks the image:
              its whole 32-bit words must give a word CRC of 0; then the image
              is kept (stored as DIR/ADDRESS.bin with --image-dir) and the
              device returns to working mode. A bad image is stored too, but
              the device stays in update mode. CMD_RESET in update mode
              without an erase keeps the old firmware and leaves update mode.
              "STARTGPSCALIB:600" (18 bytes) is answered after --gps-delay-ms
              by "GPSCALIB:A,B" (--gps-result, or the device's gps=A:B).
  scoreboard  Listens on ADDRESS:2309 and on the subnet's broadcast address.
              Answers "SCOREBOARD:CHECK" with "SCOREBOARD:NAME" (or
              "SCOREBOARD:OK" without a name) to the host port and a CMD_STATE
              frame to the host auxiliary port. "SCOREBOARD:BOOT:"+token or
              "SCOREBOARD:BOOT:"+NAME+":"+token (with NUL) puts it in update
              mode; from then on it talks frames like a decoder, answering to
              the host auxiliary port.
  console     Every --state-interval-ms sends a ClockRecord asking for the time
              (announces itself, byte 23 bit 0 clear) to the host port, and
              checks each answer: time within --clock-tolerance-ms of its own
              clock and a whole number of milliseconds ("clock-check" in the log).
  repeater    Listens on ADDRESS:1309; answers "ZARVIKO" with
              "RETRANSLATORSTATE:OK" to the host port.

Device options and faults (after the address, comma-separated):
  name=TEXT           scoreboard name (UTF-8, stored as Windows-1251, 1-40 bytes)
  state=WORD          StateWord in working mode (default 0x0001)
  drop-in=P           ignore P% of received datagrams
  drop-out=P          lose P% of the datagrams the device sends
  dup=P               send P% of them twice
  dup-ms=N            a copy leaves N ms after the first (default 0: at
                      once); without dup=P every datagram is copied
  delay-ms=N          the answer delay: everything the device sends (answers
                      to probes, commands and blocks, and its reports) leaves
                      N ms late
  late=P              hold back P% of what it sends by a further late-ms
  late-ms=N           how late (default 4000, beyond the updater's resend
                      interval); without late=P every answer is late
  refuse-block=N      refuse block number N (offset N*1024) with value 1;
                      may be given several times
  ignore-block=N      neither write nor answer block N, while the state
                      reports go on; may be given several times
  restart-at-block=N  on block N leave update mode unasked, without an
                      answer, and report working mode (as after a power cut)
  reboot-at-block=N   on the first receipt of block N reboot, without an
                      answer: report working mode once, hear and send nothing
                      for --boot-ms, then come back in update mode, taking
                      the block at the end of the image (block N) and all
                      after it; the flash keeps what was written
  reboot-wipes        with reboot-at-block: the reboot leaves every byte
                      written so far 0xFF (the restart then finds a bad CRC)
  slow-block=N        the first write of block N keeps the device busy for
                      slow-ms: its answer comes that late, and whatever
                      arrives meanwhile is handled, in order, only then (a
                      resend of block N is then answered 0 at once); may be
                      given several times; slow-block=all: every block
                      written
  slow-ms=N           how long a slow write takes (default 2000)
  silent-after=N      handle and answer N datagrams, then ignore everything
                      and send nothing (0: silent from the start)
  lose-first=N        the first send of block N never arrives; its resend
                      does; may be given several times
  hold-working-ms=N   hold back the state reports made in working mode by N
                      ms, answers to probes too (also of a quiet device), so
                      old ones come after the update mode's
  lose-first-reset    the first CMD_RESET never arrives
  lose-first-command=NAME
                      the first CMD_ENTER_BOOT, CMD_ERASE or boot-text (the
                      update-mode text) that comes never arrives; may be
                      given several times
  lose-first-answer=NAME
                      the first CMD_ERASE acknowledgement or CMD_BLOCK_RESULT
                      the device sends is lost; may be given several times
  ignore-reset        every CMD_RESET is heard and ignored: the device stays
                      where it is (after lose-first-reset: every later one)
  quiet               send nothing unprompted: a decoder or scoreboard reports
                      its state only in answer to a probe ("ZARVIKO",
                      "SCOREBOARD:CHECK"), not every --state-interval-ms, nor
                      on entering update mode, after a restart or a reboot,
                      or when a restart is refused; a console asks no time
  gps=A:B             this decoder's GPS numbers, instead of --gps-result
  gps-unasked=N       when the host sends STARTGPSCALIB to another device,
                      this decoder sends its own "GPSCALIB:A,B" to the host
                      N ms later, unasked
  answer-from=ADDR    send everything from ADDR (same port) instead of the
                      device's own address; ADDR must exist here too

Options:
  --host ADDR               host for unprompted reports before it is heard
  --host-port N             the host's main port (1309)
  --host-aux-port N         the host's auxiliary port (4309)
  --state-interval-ms N     unprompted reports and clock requests (1000; 0 = none)
  --gps-result A,B          numbers of the GPS answer (-5,7)
  --gps-delay-ms N          delay of the GPS answer (500)
  --boot-ms N               after a restart or a reboot, hear and send nothing
                            for N ms (1000)
  --clock-tolerance-ms N    console clock check (2000)
  --guard1 W                override the built-in first guard word
  --guard2 W                override the built-in second guard word
  --console-token T         override the console boot token
  --scoreboard-token T      override the scoreboard boot token
  --image-dir DIR           store each kept image as DIR/ADDRESS.bin
  --log FILE                JSON lines (- for standard output), see below
  --seed N                  seed of the fault generator (1)
  --help                    this text
  --version                 the simulator's version

The log: one JSON object a line, each with "t_ms" (since start) and "event";
device events also carry "device" (its address) and "kind".
  ready                   all sockets bound ("devices": count)
  recv, send              a datagram: "peer" (ADDR:PORT), "length", "type":
                          command ("command" name, "value"), block ("offset",
                          "block_length"), clock ("answer", "time_us"),
                          text ("text" up to its NUL) or other; a send
                          the socket refused has "failed": true
  drop-in, drop-out       a datagram lost by a fault ("reason": fault or silent)
  booting                 a datagram not heard during a boot
  booted                  a boot is over: "mode" it came back in
  boot-armed              good CMD_ENTER_BOOT; the boot text must follow
  mode                    "mode": update or working
  already-in-update-mode  a further boot text in update mode
  erased                  image emptied by CMD_ERASE
  block-written           a block written: "offset", "block_length"
  block-repeated          a resent block answered again, not rewritten
  slow-block              slow-block: its write began: "offset", "slow_ms"
  deferred                a datagram that came while the device was busy, to
                          be handled when it is done (as "recv" describes it)
  reboot                  reboot-at-block: "offset", "wiped", "boot_ms"
  reset-ignored           ignore-reset: a CMD_RESET ignored ("mode")
  lost                    lose-first, lose-first-reset, lose-first-command:
                          "offset" or "command"; lose-first-answer: "answer"
  gps-unasked             gps-unasked: the text is on its way ("delay_ms")
  refused                 "reason" (and "detail": offset or length) of a
                          refused or ignored command, block or text
  image                   at CMD_RESET after an erase: "size", "crc_ok", "file"
  restart                 the device restarts into working mode
  clock-check             console: "ok", "offset_us", "whole_ms"
  error                   e.g. an image file that could not be written
  final                   at exit: "mode"; decoders and scoreboards also
                          "image_size", "crc_ok", "file"

The simulator runs until SIGTERM or SIGINT, then writes the final lines.
Exit status: 0 after a signal, 1 when a socket cannot be bound, 2 for a bad
command line.
)";
}

}  // namespace zarvik::devsim
