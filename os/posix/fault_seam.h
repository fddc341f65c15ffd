#pragma once
// ZUMREK_FAULT(Kind): in a function returning SysResult, returns the error the fault plan holds
// for the next call of that kind; nothing in a build without the seam.
#include "zumrek/os/fault.h"

#ifdef ZUMREK_FAULT_SEAM
#define ZUMREK_FAULT(kind)                                                                                             \
  do {                                                                                                                 \
    if (auto injected = ::zumrek::os::fault::take(::zumrek::os::fault::Call::kind)) return std::unexpected(*injected); \
  } while (0)
#else
#define ZUMREK_FAULT(kind) \
  do {                     \
  } while (0)
#endif
