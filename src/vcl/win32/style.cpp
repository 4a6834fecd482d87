// The system's own look is its light one; its debugger channel.
#include "native.h"

namespace vcl::win32 {

bool TWin32Backend::ApplyStyle(const String& name) {
  return name == u"Light";
}

// The wide call, so that a debugger shows any text as it is.
void TWin32Backend::WriteDebugLog(const std::string& utf8Text) {
  OutputDebugStringW(Wide(FromUtf8(utf8Text)).c_str());
}

}  // namespace vcl::win32
