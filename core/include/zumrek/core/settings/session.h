#pragma once
// The launcher's saved account session: the protected session file `account` and its payload.
// This program only reads the file and deletes it when the launcher is removed. The token is a
// secret: nothing here prints or logs it, and no error says why a file was refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"

namespace zumrek {

struct Saved {
  std::string refreshToken;
  std::string channel;
};

// The one message of every failure of read_session and delete_session.
inline constexpr std::string_view kSessionFailed = "Windows не удалось прочитать или сохранить сеанс ZUMREK.";

// The first bytes of the file: the text and the format byte.
inline constexpr std::string_view kSessionHeader{"ZUMREK Preview account\x01", 23};
inline constexpr std::size_t kSessionMaxSize = 16384;

// The unprotected payload; checks only the JSON form, not the token's alphabet or the channel.
Result<Saved> parse_saved(std::string_view document);

// Whether a parsed payload holds a 43-character URL-safe Base64 token and the channel "rc" or
// "beta".
bool is_valid_saved(const Saved& saved);

// The session of the file at `path` (a full Windows path); none when the file or a folder on its
// path does not exist. Reads only. Any failure is kSessionFailed with no cause.
Result<std::optional<Saved>> read_session(std::string_view path);

// Deletes the file at `path` when read_session accepts it (a read-only file too); an absent
// file is done. The folders of the path stay. Any failure is kSessionFailed with no cause.
Result<void> delete_session(std::string_view path);

}  // namespace zumrek
