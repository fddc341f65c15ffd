#pragma once
// The launcher's saved account session, the payload of the protected session file `account`.
// The token is a secret: nothing here prints or logs it.
#include <string>
#include <string_view>

#include "error.h"

namespace zumrek {

struct Saved {
  std::string refreshToken;
  std::string channel;
};

// The unprotected payload; checks only the JSON form, not the token's alphabet or the channel.
Result<Saved> parse_saved(std::string_view document);

}  // namespace zumrek
