#include "commands.h"

namespace zumrek::desktop {

std::string not_built_text(std::string_view command) {
  return "the command " + std::string(command) + " is not available in this build";
}

}  // namespace zumrek::desktop
