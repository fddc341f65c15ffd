/*
 * Checks that the version numbers of a PE image are read correctly, and that anything else gives
 * an empty result instead of a wrong one. Images come from the test kit's builder, whose reported
 * layout tells the tests where the version block lies. Most cases go through read_both, which
 * feeds the same bytes to the memory parser and the descriptor reader and expects one answer. The
 * rest cover what only a descriptor can show: how much is read, whether its offset moves, and
 * descriptors that are not regular files.
 */
#include "zumrek/os/version_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/pe_builder.h"
#include "testkit/testkit.h"

namespace zumrek::os {
namespace {

using testkit::PeDamage;
using testkit::PeFormat;
using testkit::PeOptions;
using testkit::PeVersion;

constexpr PeFormat kFormats[] = {PeFormat::Pe32, PeFormat::Pe32Plus};
// Serves as two separate limits below: the file offset that some resources are placed beyond, and
// the largest version data that is accepted.
constexpr std::size_t kMiB = 1u << 20;

const char* format_name(PeFormat f) { return f == PeFormat::Pe32 ? "PE32" : "PE32+"; }

// Both versions have the same type, so swapped arguments would compile; the file version comes
// first.
PeOptions with_version(PeFormat format, VersionQuad file, VersionQuad product) {
  PeOptions o;
  o.format = format;
  o.version = PeVersion{file, product};
  return o;
}

// Reads `bytes` both ways, from memory and from a file, and insists the two agree.
std::optional<FixedFileInfo> read_both(const testkit::TempDir& dir, std::span<const std::uint8_t> bytes) {
  auto from_memory = parse_version_info(bytes);
  auto path = dir.path() / "image.exe";
  EXPECT_TRUE(testkit::write_pe(path, bytes));
  testkit::HostFd fd(path, O_RDONLY);
  EXPECT_GE(fd.get(), 0);
  auto from_file = read_version_info_fd(fd.get());
  // Presence is compared first, so one reader finding a version where the other finds none fails
  // even though the field checks below are skipped.
  EXPECT_EQ(from_memory.has_value(), from_file.has_value());
  if (from_memory && from_file) {
    EXPECT_EQ(from_memory->file_version, from_file->file_version);
    EXPECT_EQ(from_memory->product_version, from_file->product_version);
  }
  // EXPECT does not stop the function, so the caller gets the memory parser's result even after a
  // disagreement has been reported.
  return from_memory;
}

TEST(VersionInfo, ImageWithoutVersionResourceGivesNothing) {
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    for (bool manifest : {true, false}) {
      SCOPED_TRACE(std::string(format_name(format)) + (manifest ? " with a manifest" : " without resources"));
      PeOptions o;
      o.format = format;
      o.manifest = manifest;
      auto image = testkit::build_pe(o);
      // Confirms that the two images differ as intended: one has a resource section without a
      // version in it, the other has no resource section at all, which the layout shows as 0.
      EXPECT_EQ(image.layout.resource_section != 0, manifest);
      EXPECT_FALSE(read_both(dir, image.bytes).has_value());
    }
  }
}

TEST(VersionInfo, ReadsFileVersionApartFromProductVersion) {
  struct Case {
    VersionQuad file, product;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {5, 6, 7, 8}},
      {{1, 0, 75, 0}, {1, 0, 75, 0}},
      // Every word distinct and at its limits, so that a swapped word or half shows.
      {{0xFFFF, 1, 0x8000, 2}, {3, 0xFFFE, 4, 0x7FFF}},
      {{0, 0, 0, 0}, {9, 9, 9, 9}},
  };
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    // Runs every case with the resources near the start and again past the first MiB, so a reader
    // that looks only at the head of the file would fail.
    for (bool beyond : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(format_name(format)) + (beyond ? " beyond 1 MiB" : "") + " file " +
                     std::to_string(c.file.major) + "." + std::to_string(c.file.minor) + "." +
                     std::to_string(c.file.build) + "." + std::to_string(c.file.revision));
        PeOptions o = with_version(format, c.file, c.product);
        o.resources_beyond_first_mib = beyond;
        auto info = read_both(dir, testkit::build_pe(o).bytes);
        // An all-zero file version is still a version: the {0, 0, 0, 0} case must give a value,
        // not an empty result.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->file_version, c.file);
        EXPECT_EQ(info->product_version, c.product);
      }
    }
  }
}

// Bytes the process has read through read(2) and pread(2) so far.
std::optional<std::uint64_t> bytes_read_by_process() {
  // The counter covers the whole process, and reading this file adds to it as well.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Extraction splits at white space, so the key keeps its colon, as in "rchar:".
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Reached when the file cannot be opened or lacks the key; the caller then leaves out its limit
  // on bytes read.
  return std::nullopt;
}

TEST(VersionInfo, FileReaderFindsResourcesBeyondFirstMiBWithoutReadingTheFile) {
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    SCOPED_TRACE(format_name(format));
    PeOptions o = with_version(format, {1, 2, 3, 4}, {5, 6, 7, 8});
    o.resources_beyond_first_mib = true;
    auto image = testkit::build_pe(o);
    // The block must start past 1.25 MiB, or the small number of bytes read would say nothing
    // about skipping the bulk of the file.
    ASSERT_GT(image.layout.version_block, kMiB + kMiB / 4);
    auto path = dir.path() / "Zumrek.exe";
    ASSERT_TRUE(testkit::write_pe(path, image.bytes));
    testkit::HostFd fd(path, O_RDONLY);
    ASSERT_GE(fd.get(), 0);

    // Taken right around the call so that building and writing the image stay out of the count.
    auto before = bytes_read_by_process();
    auto info = read_version_info_fd(fd.get());
    auto after = bytes_read_by_process();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->file_version, (VersionQuad{1, 2, 3, 4}));
    // Positioned reads only: the descriptor's own offset has not moved.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
    if (before && after) {
      // 16 KiB is at most an eightieth of an image this long. The limit leaves room for the
      // counter's own reads.
      EXPECT_LT(*after - *before, 16u * 1024) << "read " << (*after - *before) << " bytes of " << image.bytes.size();
    }
  }
}

TEST(VersionInfo, VersionDataOfAtMostOneMiB) {
  testkit::TempDir dir;
  // The two sides of the limit: 1048576 bytes are accepted, 1048577 give nothing.
  for (std::uint32_t size : {static_cast<std::uint32_t>(kMiB), static_cast<std::uint32_t>(kMiB + 1)}) {
    SCOPED_TRACE(size);
    PeOptions o = with_version(PeFormat::Pe32Plus, {1, 2, 3, 4}, {5, 6, 7, 8});
    o.version_data_size = size;
    auto image = testkit::build_pe(o);
    // Makes sure the builder honoured the size; otherwise the result would not be about the limit.
    ASSERT_EQ(image.layout.version_data_size, size);
    auto info = read_both(dir, image.bytes);
    EXPECT_EQ(info.has_value(), size <= kMiB);
  }
}

TEST(VersionInfo, TruncatedImageGivesNothingUntilTheVersionBlockIsWhole) {
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    SCOPED_TRACE(format_name(format));
    auto image = testkit::build_pe(with_version(format, {1, 2, 3, 4}, {5, 6, 7, 8}));
    const std::vector<std::uint8_t>& bytes = image.bytes;
    // The end of the version data in the file. A cut at exactly this length still holds all of it
    // and must succeed; one byte less must fail.
    const std::size_t needed = image.layout.version_block + image.layout.version_data_size;
    // Without bytes after the block, every cut would fail and the loop would never see a shortened
    // image that is still readable.
    ASSERT_LT(needed, bytes.size());  // the section's padding follows the block

    auto path = dir.path() / "truncated.exe";
    ASSERT_TRUE(testkit::write_pe(path, bytes));
    // Opened for writing too, because ftruncate needs it; the same descriptor is then read.
    testkit::HostFd fd(path, O_RDWR);
    ASSERT_GE(fd.get(), 0);
    // Shortened from the end, one byte at a time, in memory and on disk.
    for (std::size_t n = bytes.size(); n-- > 0;) {
      // Cuts run from size - 1 down to 0. The order matters, since the file is shortened in place
      // and bytes cut off do not come back.
      ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(n)), 0);
      auto from_memory = parse_version_info(std::span(bytes).first(n));
      auto from_file = read_version_info_fd(fd.get());
      // ASSERT ends the test at the first wrong cut instead of reporting thousands of them.
      ASSERT_EQ(from_memory.has_value(), n >= needed) << "cut at " << n;
      ASSERT_EQ(from_file.has_value(), n >= needed) << "cut at " << n;
      if (from_memory) {
        ASSERT_EQ(from_memory->file_version, (VersionQuad{1, 2, 3, 4}));
      }
    }
  }
}

TEST(VersionInfo, HostileImagesGiveNothing) {
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    for (bool beyond : {false, true}) {
      PeOptions o = with_version(format, {1, 2, 3, 4}, {5, 6, 7, 8});
      o.resources_beyond_first_mib = beyond;
      SCOPED_TRACE(std::string(format_name(format)) + (beyond ? " beyond 1 MiB" : ""));
      // The undamaged image must be readable with the same options, so that the failures below are
      // due to the damage alone.
      ASSERT_TRUE(read_both(dir, testkit::build_pe(o).bytes).has_value());
      // Taken from the test kit's own list, so a damage added to that list is tested here without
      // a change.
      for (PeDamage damage : testkit::all_pe_damages()) {
        SCOPED_TRACE(testkit::pe_damage_name(damage));
        auto bytes = testkit::damaged_pe(o, damage);
        EXPECT_FALSE(read_both(dir, bytes).has_value());
      }
    }
  }
}

TEST(VersionInfo, NotAnImageGivesNothing) {
  testkit::TempDir dir;
  // No bytes, a bare signature, and blocks of one repeated byte. With 0xFF throughout, any offset
  // or size taken from the data would be at its maximum.
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},
      {'M', 'Z'},
      std::vector<std::uint8_t>(4096, 0),
      std::vector<std::uint8_t>(4096, 0xFF),
  };
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(read_both(dir, bytes).has_value());
  }

  // A descriptor that is no regular file, or none at all.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  auto image = testkit::build_pe(with_version(PeFormat::Pe32Plus, {1, 2, 3, 4}, {5, 6, 7, 8}));
  // 512 bytes fit in the pipe's buffer, so the write completes with nobody reading. The write end
  // stays open during the check, so a plain read past these bytes would wait instead of meeting
  // the end.
  ASSERT_EQ(::write(pipe_fds[1], image.bytes.data(), 512), 512);
  EXPECT_FALSE(read_version_info_fd(pipe_fds[0]).has_value());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(read_version_info_fd(-1).has_value());
  // A directory can be opened read-only, so this is a valid descriptor whose reads fail, unlike
  // the -1 above.
  testkit::HostFd folder(dir.path(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(read_version_info_fd(folder.get()).has_value());
}

// The builder's images are real PE files to the host's own tools, not only to our reader.
TEST(VersionInfo, BuiltImageIsAPeFileToObjdump) {
  if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";
  testkit::TempDir dir;
  for (PeFormat format : kFormats) {
    SCOPED_TRACE(format_name(format));
    auto path = dir.path() / "Zumrek.exe";
    ASSERT_TRUE(testkit::write_pe(path, testkit::build_pe(with_version(format, {1, 2, 3, 4}, {5, 6, 7, 8})).bytes));
    std::string command = "objdump -p '" + path.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The output has been read to its end before the pipe is closed, so objdump is not cut off
    // while writing; a zero status means it accepted the file.
    ASSERT_EQ(::pclose(pipe), 0) << out;
    EXPECT_NE(out.find(format == PeFormat::Pe32 ? "file format pei-i386" : "file format pei-x86-64"), std::string::npos)
        << out;
    // The magic number tells the formats apart: 010b for PE32, 020b for PE32+. The tabs are part
    // of objdump's layout and must match exactly.
    EXPECT_NE(out.find(format == PeFormat::Pe32 ? "Magic\t\t\t010b" : "Magic\t\t\t020b"), std::string::npos) << out;
    // objdump walks the resource directory too: the version type (16) is in it.
    EXPECT_NE(out.find("The .rsrc Resource Directory section"), std::string::npos) << out;
    EXPECT_NE(out.find("Entry: ID: 0x000010"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zumrek::os
