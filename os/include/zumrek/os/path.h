#pragma once
// Windows paths as text (UTF-8), and the mapping of drives to host folders.
//
// The parsing functions are pure: they look at the text only and behave the same on every
// platform. A path is read as Windows reads it: an optional prefix (C:, \\server\share,
// \\.\device, \\?\verbatim, \\?\C:, \\?\UNC\server\share), an optional root separator, then
// names separated by '\' or '/' (only '\' after a verbatim prefix). Repeated separators are
// one; "." components are dropped except after a verbatim prefix, where nothing is normalised.
//
// On this host a drive is a host folder: Z: is "/" (as Wine has it), every other drive is
// unmapped unless mapped with map_drive (tests map C: to a temporary folder). UNC, device and
// verbatim non-disk paths have no host counterpart.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

enum class PrefixKind {
  Disk,          // C:
  Unc,           // \\server\share
  Device,        // \\.\name
  Verbatim,      // \\?\name
  VerbatimDisk,  // \\?\C:
  VerbatimUnc,   // \\?\UNC\server\share
};

struct PathPrefix {
  PrefixKind kind;
  std::string_view text;  // the prefix as written
  char drive = 0;         // upper-case letter for Disk and VerbatimDisk

  bool verbatim() const {
    return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimDisk || kind == PrefixKind::VerbatimUnc;
  }
  // Every prefix but a bare drive implies a root.
  bool implicit_root() const { return kind != PrefixKind::Disk; }
};

enum class ComponentKind { Prefix, RootDir, CurDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;   // a view into the parsed path
  std::size_t offset = 0;  // where the component starts in the path
};

std::optional<PathPrefix> path_prefix(std::string_view path);
// The components in order. "." is dropped except at the start of a relative path without
// root and after a verbatim prefix.
std::vector<Component> path_components(std::string_view path);
// A root: a separator after the prefix, or one implied by a UNC, device or verbatim prefix.
bool path_has_root(std::string_view path);
// A prefix and a root: C:\x, \\server\share, \\?\x. Not C:x (drive-relative), not \x (rootless).
bool path_is_absolute(std::string_view path);
// The last component when it is a name; none for a root, a prefix or a "..".
std::optional<std::string_view> path_file_name(std::string_view path);
// The path without its last component; none when the path ends in its root or prefix, or is empty.
std::optional<std::string> path_parent(std::string_view path);
// The path itself, its parent, the parent's parent and so on (path first, root last).
std::vector<std::string> ancestor_paths(std::string_view path);
// `name` appended with one '\'. A `name` with a prefix replaces `base`; a rooted `name` keeps
// only the prefix of `base`.
std::string path_join(std::string_view base, std::string_view name);

// Maps drive `letter` to `host_dir` (an absolute host folder), replacing an earlier mapping.
// Z: is "/" unless mapped elsewhere.
SysResult<void> map_drive(char letter, std::string_view host_dir);
void unmap_drive(char letter);

// The host path of an absolute Windows path on a mapped drive: "." dropped, ".." taken away
// lexically as Windows does before it opens anything (not after a verbatim prefix, where a ".."
// is refused, since no host name can be ".."). Unmapped drives, UNC and device paths are
// path-not-found; a NUL or a name that the host cannot hold is an invalid name.
SysResult<std::string> to_host(std::string_view windows_path);

// The Windows path of an absolute host path, on the mapped drive with the longest matching
// folder (Z: = "/" when none other matches). A host name that cannot be written as a Windows
// name (holding '\' or not valid UTF-8) is an invalid name, never a silent change.
SysResult<std::string> from_host(std::string_view host_path);

}  // namespace zumrek::os
