/*
 * Builds the complaints as strings and prints nothing: the callers make the tests, pass the text
 * to ReportError and choose the exit status. Each message opens with the path run through
 * ShownName, so a control byte in a file name does not reach the terminal raw.
 */
#include "image_errors.h"

#include "output.h"

namespace zarvik::cli::image_error {
namespace {

namespace fs = std::filesystem;

// The default also takes what fs::status answers when the query itself fails (none, not_found), so
// a file that vanished in the meantime still gets a wording.
std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

}  // namespace

std::string CannotOpen(const std::string& path, const std::string& reason) {
  return ShownName(path) + ": cannot be opened: " + reason;
}

std::string NotAnImageFile(const std::string& path, fs::file_type type) {
  return ShownName(path) + ": " + KindOf(type) + ", not an image file";
}

std::string LargerThan(const std::string& path, std::size_t limit) {
  return ShownName(path) + ": larger than " + std::to_string(limit) + " bytes";
}

// Lengthens LargerThan's sentence; with a limit of 4096 it ends "larger than 4096 bytes or not
// readable whole".
std::string LargerThanOrNotReadWhole(const std::string& path, std::size_t limit) {
  return LargerThan(path, limit) + " or not readable whole";
}

std::string CannotRead(const std::string& path, const std::string& reason) {
  return ShownName(path) + ": cannot be read: " + reason;
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return ShownName(path) + ": cannot be written: " + reason;
}

std::string NotSealed(const std::string& path) {
  return ShownName(path) +
         ": the CRC of its 32-bit words is not zero: the image is not sealed or is damaged "
         "(zarvik-fw image seal makes a sealed image of a build's output)";
}

std::string EmptyImage(const std::string& path) {
  return ShownName(path) + ": empty; an image holds at least its CRC word";
}

// For 1 to 3 bytes: WhyNotSealed sends size 0 to EmptyImage before it gets here.
std::string ShorterThanAWord(const std::string& path, std::size_t size) {
  return ShownName(path) + ": " + std::to_string(size) +
         " bytes, shorter than the CRC word (4 bytes); not an image";
}

// For a size such as 10: two whole words and 2 bytes over.
std::string TailBehindTheWords(const std::string& path, std::size_t size) {
  return ShownName(path) + ": size " + std::to_string(size) +
         " is not a multiple of 4 bytes and the CRC of its words is not zero: not an image "
         "that zarvik-fw image seal makes (a build's output is sealed whole words only)";
}

std::string NothingToSeal(const std::string& path) {
  return ShownName(path) + ": empty, there is nothing to seal";
}

std::string NotWholeWords(const std::string& path, std::size_t size) {
  return ShownName(path) + ": size " + std::to_string(size) + " is not a multiple of 4 bytes";
}

// The limit holds for the sealed size. RefuseSeal compares size + 4 with it, so an input that is
// itself within the limit can still be refused.
std::string SealedTooLarge(const std::string& path, std::size_t limit) {
  return ShownName(path) + ": sealed it would exceed " + std::to_string(limit) + " bytes";
}

// Not raised under --force. Sealing again appends another CRC word, so the output is 4 bytes
// longer than the input.
std::string SealedAlready(const std::string& path) {
  return ShownName(path) +
         ": already passes the check, so it is sealed already (IN and OUT swapped?); "
         "--force seals it once more";
}

std::string OutputIsInput(const std::string& path) {
  return ShownName(path) + ": OUT is IN itself; the seal goes to a new file";
}

}  // namespace zarvik::cli::image_error
