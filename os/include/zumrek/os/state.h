#pragma once
// The state of the emulated machine: what Windows keeps for itself (the registry database, the
// data-protection key) lives here in one host folder of ours.
#include <string>

#include "zumrek/os/error.h"

namespace zumrek::os {

// The host folder of the machine's state: $ZUMREK_OS_STATE when set and not empty, else
// $XDG_DATA_HOME/zumrek-os, else ~/.local/share/zumrek-os. It is created (mode 0700, parents
// as needed) when missing. No home folder gives ERROR_PATH_NOT_FOUND.
SysResult<std::string> state_folder();

}  // namespace zumrek::os
