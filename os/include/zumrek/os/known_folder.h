#pragma once
// The Windows known folders of the current user, as Windows paths.
//
// On this host: LocalAppData is $XDG_DATA_HOME (else ~/.local/share), RoamingAppData is
// $XDG_CONFIG_HOME (else ~/.config), Programs is LocalAppData's "applications" folder, Temp is
// $TMPDIR (else /tmp). The host folder is made canonical (links resolved) before it becomes a
// Windows path, so that a home reached through a link does not make every root-first walk of
// its folders fail. A folder that does not exist yet keeps its missing tail as written, except
// Programs: a Windows user always has one, so it is made when missing (each level with the
// user's default mode), and a failure to make it is the system's error.
#include <string>

#include "zumrek/os/error.h"

namespace zumrek::os {

enum class KnownFolder { LocalAppData, RoamingAppData, Programs, Temp };

// The folder as a Windows path (Z:\home\user\.local\share); a missing HOME, where one is
// needed, is path-not-found.
SysResult<std::string> known_folder_path(KnownFolder which);

}  // namespace zumrek::os
