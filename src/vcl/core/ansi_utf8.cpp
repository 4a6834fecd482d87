#include "vcl/system.h"

namespace vcl {

// Linux's narrow encoding is UTF-8.
std::string ToAnsi(const String& text) {
  return ToUtf8(text);
}

}  // namespace vcl
