// The backends an entry point hands to its application object. Each lives as
// long as the process. The headless one is built everywhere, the GTK one on
// Linux, the Win32 one on Windows.
#pragma once

namespace vcl {

class TBackend;

namespace headless {
// No window system: for tests and the command-line tool (see vcl/testing.h).
TBackend& Backend();
}  // namespace headless

namespace gtk {
TBackend& Backend();
}  // namespace gtk

namespace win32 {
TBackend& Backend();
}  // namespace win32

}  // namespace vcl
