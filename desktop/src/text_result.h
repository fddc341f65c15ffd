#pragma once
// What a step of the application answers: its value, or the text the page or the terminal shows.
// Like every result here it cannot be dropped unread.
#include <string>

#include "zumrek/os/expected.h"

namespace zumrek::desktop {

template <class T>
using TextResult = os::Expected<T, std::string>;

}  // namespace zumrek::desktop
