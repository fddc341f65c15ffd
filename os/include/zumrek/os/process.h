#pragma once
// Starting a program as Windows starts any file it is given, with a working folder and no
// arguments. On this host: a PE image (it begins with "MZ") is handed to `wine` when wine is on
// PATH, otherwise the start fails; a file that begins with "#!" is handed to the interpreter
// its first line names (files the installer writes carry no execute bit and need none);
// anything else is executed directly. The new program inherits no handle of ours.
#include <string_view>

#include "zumrek/os/error.h"

namespace zumrek::os {

struct StartedProcess {
  int pid = -1;
};

// CreateProcessW(program, no arguments, working folder). Both are Windows paths.
SysResult<StartedProcess> start_process(std::string_view program, std::string_view working_folder);

// Lets the program run on unwatched, as closing its process handle does on Windows. On this host
// an ended child stays a zombie until its status is collected, so a detached thread collects it.
void release_process(StartedProcess process);

// Waits for a started program and gives its exit code (128 + signal when a signal ended it).
// The program is never waited for by the layer itself; a caller that does not need the code
// need not call this.
SysResult<int> wait_for_exit(StartedProcess process);

}  // namespace zumrek::os
