// image check and image seal: what a firmware build pipeline needs.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "image_errors.h"
#include "image_files.h"
#include "reporter.h"
#include "zarvik/protocol/image.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;

void PrintImage(const TOutputOptions& output, const std::string& path, std::size_t size,
                std::uint32_t crcWord, std::string_view tail) {
  TReporter::For(output)->Result(
      fmt::format("{}: {} bytes, CRC word 0x{:08X}{}", ShownName(path), size, crcWord, tail),
      {{"file", path}, {"size", size}, {"crc_word", crcWord}});
}

// Also through links: a name swapped for the input must never overwrite it.
bool SameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(PathOf(first), PathOf(second), error);
}

// The refusals that keep a seal from destroying an image: names swapped,
// sealed twice, nothing to seal.
int RefuseSeal(const TSealRequest& request, const std::vector<std::uint8_t>& image) {
  const std::string& input = request.InputPath;
  if (image.empty()) {
    ReportError(image_error::NothingToSeal(input));
    return kExitBadImage;
  }
  if (image.size() % 4 != 0) {
    ReportError(image_error::NotWholeWords(input, image.size()));
    return kExitBadImage;
  }
  if (image.size() + 4 > kMaxImageSize) {
    ReportError(image_error::SealedTooLarge(input, kMaxImageSize));
    return kExitBadImage;
  }
  if (!request.Force && IsSealedImage(image)) {
    ReportError(image_error::SealedAlready(input));
    return kExitBadImage;
  }
  return kExitSuccess;
}

int RunImageCheck(const std::string& path, const TOutputOptions& output) {
  update::TFirmwareImage image;
  if (const int status = LoadImageForTool(path, image); status != kExitSuccess) {
    return status;
  }
  const auto size = static_cast<std::size_t>(image.ImageSize());
  const std::size_t crcAt = size / 4 * 4 - 4;
  PrintImage(output, path, size, ReadLe32(&image.ImageBuffer()[crcAt]), ", valid");
  return kExitSuccess;
}

// A tail that is no whole word would stand between the words and the CRC
// word, so such an input is refused rather than padded: the device would
// otherwise be given bytes the build did not make.
int RunImageSeal(const TSealRequest& request) {
  if (SameFile(request.InputPath, request.OutputPath)) {
    ReportError(image_error::OutputIsInput(request.OutputPath));
    return kExitBadArguments;
  }
  std::optional<std::vector<std::uint8_t>> image = ReadBounded(request.InputPath, kMaxImageSize);
  if (!image) {
    return kExitBadImage;
  }
  if (const int status = RefuseSeal(request, *image); status != kExitSuccess) {
    return status;
  }
  image->resize(image->size() + 4);
  const std::uint32_t crc = SealImage(*image);
  if (!WriteWhole(request.OutputPath, *image)) {
    return kExitBadImage;
  }
  PrintImage(request.Output, request.OutputPath, image->size(), crc, "");
  return kExitSuccess;
}

}  // namespace

void AddImageCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* image = AddSubcommand(
      tool, line, "image", "check or seal a firmware image file", "",
      {"zarvik-fw image check decoder-2.1.bin", "zarvik-fw image seal build.bin decoder-2.1.bin"},
      {kExitSuccess, kExitBadArguments, kExitBadImage});
  image->require_subcommand(1);
  CLI::App* check = AddSubcommand(
      *image, line, "check", "size and word CRC; fails unless it is valid", "",
      {"zarvik-fw image check decoder-2.1.bin"}, {kExitSuccess, kExitBadArguments, kExitBadImage});
  check->add_option("FILE", line.ImagePath, "image file")->required();
  check->callback([&line] {
    line.Run = [](const TCommandLine& chosen) {
      return RunImageCheck(chosen.ImagePath, chosen.Output);
    };
  });
  CLI::App* seal = AddSubcommand(*image, line, "seal",
                                 "append the CRC word (little-endian) so that OUT passes the check",
                                 "", {"zarvik-fw image seal build.bin decoder-2.1.bin"},
                                 {kExitSuccess, kExitBadArguments, kExitBadImage});
  seal->add_option("IN", line.Seal.InputPath, "image without CRC, a multiple of 4 bytes")
      ->required();
  seal->add_option("OUT", line.Seal.OutputPath, "sealed image; never IN itself")->required();
  seal->add_flag("--force", line.Seal.Force, "seal IN even if it already passes the check")
      ->disable_flag_override();
  seal->callback([&line] {
    line.Seal.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunImageSeal(chosen.Seal); };
  });
}

}  // namespace zarvik::cli
