// Strings, exceptions and small helpers of our class library.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// The library's UTF-16 string, as the window's texts are held.
using String = std::u16string;

String FromUtf8(std::string_view utf8);
std::string ToUtf8(const String& text);
// 8-bit text for datagrams and formatted reading: the platform's narrow
// encoding (UTF-8 on Linux, the ANSI code page on Windows).
std::string ToAnsi(const String& text);

String IntToStr(long long value);
// The file's name without its directory (both '/' and '\\' separate).
String ExtractFileName(const String& path);

// Any thread, while an application exists: a line for the platform's debug
// log (the debugger's output on Windows, GLib's debug log under GTK), where
// developers look and users do not.
void WriteDebugLog(const std::string& utf8Text);

class Exception {
 public:
  explicit Exception(String message = {}) : FMessage(std::move(message)) {}
  virtual ~Exception() = default;
  const String& Message() const { return FMessage; }

 private:
  String FMessage;
};

}  // namespace vcl
