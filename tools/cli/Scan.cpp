// scan and monitor: what the link hears, listed once or streamed.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Devices.h"
#include "ExitCodes.h"
#include "Session.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {
namespace {

// Network order stores the first number in the lowest byte; this sorts the
// list by the dotted text's numbers.
std::uint32_t HostOrder(std::uint32_t address) {
  return (address & 0xFFu) << 24 | (address & 0xFF00u) << 8 | (address >> 8 & 0xFF00u) |
         address >> 24;
}

// A negative number means the state word names no update mode; JSON then gets null instead of a
// number.
std::string UpdateModeJson(std::uint16_t stateWord) {
  const int number = UpdateModeNumberOf(stateWord);
  return number < 0 ? "null" : std::to_string(number);
}

// Device text may hold anything: quotes, backslashes and control bytes are
// escaped, bytes above ASCII (Windows-1251 names) are shown as \u00XX.
std::string JsonEscape(std::string_view text) {
  // Unlike a complete JSON string, the result has no quotes around it; the caller adds them.
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void PrintTable(const std::vector<TSighting>& devices) {
  std::printf("%-16s %-11s %s\n", "ADDRESS", "KIND", "STATE");
  for (const TSighting& device : devices) {
    std::printf("%-16s %-11s %s\n", FormatInetAddr(device.Address).c_str(),
                std::string(DeviceKind(device)).c_str(), DescribeState(device.StateWord).c_str());
  }
}

void PrintJson(const std::vector<TSighting>& devices) {
  std::string text = "{\"devices\":[";
  for (std::size_t index = 0; index < devices.size(); ++index) {
    const TSighting& device = devices[index];
    // The comma goes before each entry but the first, so an empty list still gives valid JSON.
    text += index == 0 ? "" : ",";
    text += "{\"address\":\"" + FormatInetAddr(device.Address) + "\",\"kind\":\"" +
            std::string(DeviceKind(device)) + "\",\"state\":\"" +
            std::string(DeviceState(device.StateWord)) +
            "\",\"update_mode\":" + UpdateModeJson(device.StateWord) + "}";
  }
  text += "]}\n";
  std::fputs(text.c_str(), stdout);
}

}  // namespace

int RunScan(int seconds, bool json) {
  // Keyed by address, so a device that reports many times during the scan is listed once. It is
  // declared outside the session's block because it is read after the session has ended.
  std::map<std::uint32_t, TSighting> heard;
  TWaitResult result;
  {
    TLinkSession session;
    session.OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
      // The first report creates the entry and later ones overwrite it, so the list shows the last
      // state heard.
      TSighting& sighting = heard[address];
      sighting.Address = address;
      sighting.StateWord = stateWord;
      sighting.AuxiliaryPort = session.HeardOnAuxiliaryPort(address);
    };
    // The condition never holds, so the wait always lasts the full time unless it is interrupted.
    // Widening to 64 bits before multiplying keeps a large number of seconds from overflowing an
    // int.
    result = session.WaitUntil([] { return false; }, std::int64_t{seconds} * 1000);
  }
  // An interrupted scan prints no list, since a partial one could be taken for the whole.
  if (result == TWaitResult::Interrupted) {
    ReportError("interrupted");
    return kExitInterrupted;
  }
  std::vector<TSighting> devices;
  for (const auto& [address, sighting] : heard) {
    devices.push_back(sighting);
  }
  std::sort(devices.begin(), devices.end(), [](const TSighting& left, const TSighting& right) {
    return HostOrder(left.Address) < HostOrder(right.Address);
  });
  if (json) {
    PrintJson(devices);
  } else {
    PrintTable(devices);
  }
  // The empty table or {"devices":[]} has already gone to stdout, so a script still gets
  // well-formed output along with the failing status.
  if (devices.empty()) {
    ReportError("no device answered");
    return kExitNoAnswer;
  }
  return kExitSuccess;
}

// Prints each report as it arrives and keeps no list, so a device that repeats its state gets a
// line every time. The handlers are set once, and the loop at the end then waits in slices of one
// second until it is interrupted, which counts as success here.
int RunMonitor(bool json) {
  TLinkSession session;
  const auto print = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Flushed line by line so that a program reading the stream sees an event when it happens.
    std::fflush(stdout);
  };
  session.OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
    const TSighting sighting{address, stateWord, session.HeardOnAuxiliaryPort(address)};
    const std::string dotted = FormatInetAddr(address);
    const std::string kind(DeviceKind(sighting));
    if (json) {
      print("{\"event\":\"state\",\"address\":\"" + dotted + "\",\"kind\":\"" + kind +
            "\",\"state\":\"" + std::string(DeviceState(stateWord)) + "\",\"state_word\":" +
            std::to_string(stateWord) + ",\"update_mode\":" + UpdateModeJson(stateWord) + "}");
    } else if (kind == "console") {
      print(dotted + "  console  time request");
    } else {
      // Six characters and the end mark fit: a 16-bit word has at most four hex digits.
      char word[8];
      std::snprintf(word, sizeof word, "0x%04X", stateWord);
      print(dotted + "  " + kind + "  " + DescribeState(stateWord) + "  (" + word + ")");
    }
  };
  session.OnGpsCalib = [&](std::int32_t first, std::int32_t second) {
    if (json) {
      print("{\"event\":\"gps\",\"first\":" + std::to_string(first) +
            ",\"second\":" + std::to_string(second) + "}");
    } else {
      print("GPS calibration: " + std::to_string(first) + " " + std::to_string(second));
    }
  };
  session.OnScoreboardText = [&](std::uint32_t address, std::string_view text) {
    const std::string dotted = FormatInetAddr(address);
    if (json) {
      print("{\"event\":\"scoreboard_text\",\"address\":\"" + dotted + "\",\"text\":\"" +
            JsonEscape(text) + "\"}");
    } else {
      print(dotted + "  scoreboard  " + std::string(text));
    }
  };
  // Ctrl+C is the way to end it.
  while (session.WaitUntil([] { return false; }, 1000) != TWaitResult::Interrupted) {
  }
  return kExitSuccess;
}

}  // namespace zarvik::cli
