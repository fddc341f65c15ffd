#pragma once
// Minimal valid PE images for tests: a DOS header, PE32 or PE32+ headers, a one-instruction code
// section and a resource section with a manifest and, when asked for, a version resource, as a
// resource compiler lays them out. Also damaged variants of them for the readers' failure paths.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "zumrek/os/version_info.h"

namespace zumrek::testkit {

enum class PeFormat { Pe32, Pe32Plus };

struct PeVersion {
  os::VersionQuad file;
  os::VersionQuad product;
};

struct PeOptions {
  PeFormat format = PeFormat::Pe32Plus;
  // The fixed file information of the version resource; none means no version resource.
  std::optional<PeVersion> version;
  // An RT_MANIFEST resource beside the version. Without either there is no resource section.
  bool manifest = true;
  // Put a 1.5 MiB data section before the resources, so that they lie beyond the first MiB.
  bool resources_beyond_first_mib = false;
  // When not 0, the version resource's data is this many bytes: its block, then zeros.
  std::uint32_t version_data_size = 0;
};

// File offsets of the structures a damaged variant patches (0 where the image has none).
struct PeLayout {
  std::size_t pe_signature = 0;
  std::size_t optional_header = 0;
  std::size_t section_table = 0;
  std::size_t resource_section_header = 0;
  std::size_t resource_section = 0;  // raw data of the resource section: the root directory
  std::uint32_t resource_rva = 0;
  std::size_t version_type_entry = 0;  // the RT_VERSION entry of the root directory
  std::size_t version_name_directory = 0;
  std::size_t version_language_directory = 0;
  std::size_t version_data_entry = 0;
  std::size_t version_block = 0;  // VS_VERSIONINFO
  std::size_t version_data_size = 0;
};

struct PeImage {
  std::vector<std::uint8_t> bytes;
  PeLayout layout;
};

PeImage build_pe(const PeOptions& options);

// Ways to damage a valid image with a version resource; every one of them leaves no readable
// version information.
enum class PeDamage {
  NoMzSignature,
  PeHeaderBeyondFile,
  PeHeaderOffsetOverflows,
  NoPeSignature,
  UnknownOptionalMagic,
  OptionalHeaderWithoutResourceDirectory,
  TooFewDataDirectories,
  SectionTableBeyondFile,
  ResourceSectionBeyondFile,
  ResourceRvaOutsideSections,
  TypeCountBeyondSection,
  TypeDirectoryOutOfRange,
  TypeEntryNotADirectory,
  NameDirectoryLoopsToRoot,
  // The name directory leads back to the root, whose first entry is the version's data entry:
  // only a walk that notices the loop refuses it. Needs the manifest beside the version.
  LoopBackToRootReachingData,
  NameDirectoryLoopsToItself,
  LanguageEntryLoopsToItself,
  NameDirectoryEmpty,
  LanguageDirectoryEmpty,
  DataEntryOutOfRange,
  DataRvaOutsideSections,
  DataSizeZero,
  DataSizeOverOneMiB,
  DataBeyondSection,
  // The section's raw data still holds the block, but its virtual size ends inside it.
  DataBeyondVirtualSize,
  WrongKey,
  UnterminatedKey,
  WrongSignature,
  ValueTooShort,
  RootLengthTooShort,
  RootLengthBeyondData,
};

// Every PeDamage, for table-driven tests and fuzz seeds.
std::span<const PeDamage> all_pe_damages();
const char* pe_damage_name(PeDamage damage);

// A valid image of `options` (which must ask for a version) with one damage applied.
std::vector<std::uint8_t> damaged_pe(const PeOptions& options, PeDamage damage);

// Writes an image (built or damaged) to `path`, replacing any file there; false on failure.
[[nodiscard]] bool write_pe(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zumrek::testkit
