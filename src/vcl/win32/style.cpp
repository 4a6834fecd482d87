// The system's own look is its light one.
#include "native.h"

namespace vcl::win32 {

bool TWin32Backend::ApplyStyle(const String& name) {
  return name == u"Light";
}

}  // namespace vcl::win32
