#include "output.h"

#include <cstdio>

#include "zarvik/protocol/json.h"

namespace zarvik::cli {

void PrintResult(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintProgress(const TOutputOptions& output, std::string_view line) {
  if (output.Quiet) {
    return;
  }
  const std::string text = std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::string UpdateModeHint(std::string_view target) {
  return "the device is left in update mode; restart it with: zarvik-fw reset --target " +
         std::string(target);
}

void TJsonObject::Name(std::string_view name) {
  if (FText.size() > 1) {
    FText += ',';
  }
  FText += JsonString(name);
  FText += ':';
}

TJsonObject& TJsonObject::Add(std::string_view name, std::string_view text) {
  Name(name);
  FText += JsonString(text);
  return *this;
}

TJsonObject& TJsonObject::Add(std::string_view name, std::int64_t number) {
  Name(name);
  FText += std::to_string(number);
  return *this;
}

TJsonObject& TJsonObject::Add(std::string_view name, bool value) {
  Name(name);
  FText += value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::AddNull(std::string_view name) {
  Name(name);
  FText += "null";
  return *this;
}

TJsonObject& TJsonObject::AddRaw(std::string_view name, std::string_view json) {
  Name(name);
  FText += json;
  return *this;
}

}  // namespace zarvik::cli
