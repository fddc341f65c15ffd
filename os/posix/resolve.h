#pragma once
// Resolution of Windows paths to a folder descriptor and a final name.
#include <string>
#include <string_view>
#include <vector>

#include "fd.h"
#include "zumrek/os/error.h"

namespace zumrek::os {

// An absolute Windows path on a mapped drive, as the drive's host folder and the names below it
// (".", ".." already taken away).
struct HostPath {
  std::string root;
  std::vector<std::string> names;
  std::string full() const;
};
SysResult<HostPath> host_path_of(std::string_view windows_path);

// Where an operation on a path acts: a folder descriptor and a name in it. The name is "." for
// a drive's root and for a held folder itself.
struct Resolved {
  UniqueFd dir;
  std::string name;
  std::string host;  // the host path, for messages
};

// Below a held folder: from the deepest held descriptor, one component at a time, no link
// followed. Elsewhere: the parent folder opened by its host path, as Windows follows a junction
// on the way. A missing folder on the way is path-not-found.
SysResult<Resolved> resolve(std::string_view windows_path);

// The held-folder table.
std::uint64_t register_held(const std::string& host, int fd);
void unregister_held(std::uint64_t id);

}  // namespace zumrek::os
