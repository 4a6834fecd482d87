#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "descriptor.h"
#include "zarvik/update/image_file.h"

namespace zarvik::update {
// The wide API opens any name, whatever the system's ANSI code page.
TFileReadResult ReadRegularFile(const vcl::String& path, std::size_t limit,
                                std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // Without _O_BINARY the runtime would turn CR LF into LF and stop at a Ctrl-Z byte, corrupting
  // an image.
  const int descriptor =
      _wopen(reinterpret_cast<const wchar_t*>(path.c_str()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    return TFileReadResult::NotOpened;
  }
  const TDescriptor<_close> file(descriptor);
  struct _stat64 status {};
  if (_fstat64(file.Get(), &status) != 0) {
    return TFileReadResult::ReadError;
  }
  if ((status.st_mode & _S_IFMT) != _S_IFREG) {
    return TFileReadResult::NotRegular;
  }
  return ReadAtMost(
      [&file](std::uint8_t* into, std::size_t count) -> long {
        // _read rejects counts above INT_MAX, so a larger request is cut to that size.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX));
        return _read(file.Get(), into, chunk);
      },
      limit, bytes);
}

// The narrow fopen would read the name in the ANSI code page.
std::FILE* OpenToWrite(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

}  // namespace zarvik::update
