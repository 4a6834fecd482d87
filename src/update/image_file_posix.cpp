#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor.h"
#include "zarvik/update/image_file.h"

namespace zarvik::update {
// File names on Linux are bytes; ours come from UTF-8 text. Opened without
// blocking, as opening a named pipe would otherwise wait for its writer.
TFileReadResult ReadRegularFile(const vcl::String& path, std::size_t limit,
                                std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const int descriptor = ::open(vcl::ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return TFileReadResult::NotOpened;
  }
  const TDescriptor<::close> file(descriptor);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    return TFileReadResult::ReadError;
  }
  if (!S_ISREG(status.st_mode)) {
    return TFileReadResult::NotRegular;
  }
  return ReadAtMost(
      [&file](std::uint8_t* into, std::size_t count) -> long {
        for (;;) {
          const ssize_t got = ::read(file.Get(), into, count);
          if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
          }
        }
      },
      limit, bytes);
}

std::FILE* OpenToWrite(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

}  // namespace zarvik::update
