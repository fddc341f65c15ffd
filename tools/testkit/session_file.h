#pragma once
// Session files `account` as the launcher writes them: the header, the format byte and the
// payload protected for the current user (under the key of ZUMREK_OS_STATE's machine).
#include <filesystem>
#include <string>
#include <string_view>

namespace zumrek::testkit {

// The payload of a session: {"refreshToken": ..., "channel": ...}.
std::string saved_json(std::string_view token, std::string_view channel);
// A random token of the launcher's form: 43 characters of URL-safe Base64 without padding.
std::string random_refresh_token();

// The whole file for `payload`; `format` is the byte after the text.
std::string session_file_bytes(std::string_view payload, char format = '\x01');
// Writes that file at the host path, making its folders.
void write_session_file(const std::filesystem::path& host, std::string_view payload);

}  // namespace zumrek::testkit
