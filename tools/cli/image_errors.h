// Every complaint the tool makes about an image file, worded in one place, so
// that check, seal and flash give the same reason in the same words. A name
// is shown as ShownName shows it (output.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zarvik::cli::image_error {

// Reading and writing files.
std::string CannotOpen(const std::string& path, const std::string& reason);
std::string NotAnImageFile(const std::string& path, std::filesystem::file_type type);
std::string LargerThan(const std::string& path, std::size_t limit);
// The loader does not tell these two apart.
std::string LargerThanOrNotReadWhole(const std::string& path, std::size_t limit);
std::string CannotRead(const std::string& path, const std::string& reason);
std::string CannotWrite(const std::string& path, const std::string& reason);

// The image's check.
std::string NotSealed(const std::string& path);
std::string EmptyImage(const std::string& path);
std::string ShorterThanAWord(const std::string& path, std::size_t size);
std::string TailBehindTheWords(const std::string& path, std::size_t size);

// The seal's refusals: names swapped, sealed twice, nothing to seal.
std::string NothingToSeal(const std::string& path);
std::string NotWholeWords(const std::string& path, std::size_t size);
std::string SealedTooLarge(const std::string& path, std::size_t limit);
std::string SealedAlready(const std::string& path);
std::string OutputIsInput(const std::string& path);

}  // namespace zarvik::cli::image_error
