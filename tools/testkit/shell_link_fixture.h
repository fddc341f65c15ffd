#pragma once
// Shell links as the Windows shell writes them, built byte by byte from the public format, for
// tests and fuzz seeds: an item ID list, a link info with only the ANSI header, Unicode string
// data and extra data blocks, none of which our own writer produces.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zumrek::testkit {

struct ShellStyleLink {
  std::string_view target = "C:\\Apps\\Zumrek.exe";  // ASCII: the ANSI local base path
  std::string_view description = "Zumrek MP";
  std::string_view working_directory = "C:\\Games";
  std::string_view arguments = {};  // none when empty
  // An EnvironmentVariableDataBlock with this target (ASCII), flagged HasExpString.
  std::string_view expandable_target = {};
};

std::vector<std::uint8_t> shell_style_link(const ShellStyleLink& link = {});

}  // namespace zumrek::testkit
