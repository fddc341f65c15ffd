// Writes the seeds of fuzz_session_payload into the folder it is given: payloads of both forms,
// valid and near misses of each rule.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/session_file.h"
#include "testkit/testkit.h"

namespace tk = zumrek::testkit;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // 43 characters, the length the fuzz target demands of an accepted token.
  const std::string token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"rc", tk::saved_json(token, "rc")},
      {"beta", tk::saved_json(token, "beta")},
      {"array", "[\"" + token + "\",\"rc\"]"},
      {"escaped", "{\"refreshToken\":\"\\u0061" + token.substr(1) + "\",\"channel\":\"r\\u0063\"}"},
      {"third-key", "{\"refreshToken\":\"" + token + "\",\"channel\":\"rc\",\"x\":[1,{}]}"},
      {"repeated", "{\"channel\":\"rc\",\"channel\":\"rc\"}"},
      {"short-token", tk::saved_json(token.substr(1), "rc")},
      {"white-space", " \r\n\t" + tk::saved_json(token, "rc") + " \n"},
  };
  const std::filesystem::path dir = argv[1];
  const bool ok = tk::write_seed_files(dir, seeds);
  if (!ok) std::fprintf(stderr, "%s: could not write every seed into %s\n", argv[0], dir.c_str());
  // 1 means a seed was not written; 2 is kept for a wrong argument count.
  return ok ? 0 : 1;
}
