#pragma once
// A shell link (.lnk) in the public Shell Link binary format: what IShellLinkW with
// IPersistStream/IPersistFile gives on Windows, for the properties this system uses.
//
// Written: the header, the link info with the target as its local base path (both the ANSI
// form, where a character outside ASCII becomes '?', and the Unicode form), and the string data
// (description, working folder, arguments) in UTF-16LE. No item ID list and no extra data: the
// shell would add a target ID list and tracking blocks from the file system, which a reader does
// not need to find the target.
//
// Read: every structure of the format is checked against the bytes it was given; no length or
// offset field is trusted, and a link whose structures do not fit, or whose text is not
// well-formed, is refused (ERROR_INVALID_DATA, ERROR_NO_UNICODE_TRANSLATION). ANSI text (links
// without the Unicode forms) is read as Latin-1: the system code page is a Windows notion.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

class ShellLink {
 public:
  // IShellLinkW::SetPath, SetWorkingDirectory, SetDescription, SetArguments. Text that is not
  // UTF-8, holds a NUL or is longer than the format holds gives ERROR_INVALID_PARAMETER.
  SysResult<void> set_path(std::string_view path);
  SysResult<void> set_working_directory(std::string_view folder);
  SysResult<void> set_description(std::string_view text);
  SysResult<void> set_arguments(std::string_view text);

  // IShellLinkW::GetPath with SLGP_RAWPATH: the target as the link holds it, environment
  // references unexpanded (the link's expandable target when it has one). Empty when the link
  // names its target only by an item ID list, which this layer does not read.
  const std::string& raw_path() const noexcept { return path_; }
  const std::string& working_directory() const noexcept { return working_directory_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& arguments() const noexcept { return arguments_; }

  // IPersistStream::Save: the bytes of the link file.
  std::vector<std::uint8_t> save() const;

  // IPersistStream::Load from the whole file's bytes; bytes after the link's end are ignored,
  // as a stream reader does not read them. Texts are taken up to their first NUL, as the
  // IShellLinkW getters give them.
  static SysResult<ShellLink> load(std::span<const std::uint8_t> bytes);

 private:
  std::string path_;
  std::string working_directory_;
  std::string description_;
  std::string arguments_;
};

}  // namespace zumrek::os
