#include "zumrek/shell/csp.h"

#include <vector>

namespace zumrek::shell {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_sources(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string complete_policy(std::string_view policy, std::span<const std::string_view> hashes) {
  std::vector<std::string> directives;
  bool completed = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    auto parts = split_sources(directive);
    if (parts.front() == "script-src" && !completed) {
      bool has_self = false;
      for (std::size_t k = 1; k < parts.size(); ++k) has_self = has_self || parts[k] == "'self'";
      if (!has_self) parts.insert(parts.begin() + 1, "'self'");
      for (auto hash : hashes) parts.emplace_back(hash);
      completed = true;
    }
    std::string joined;
    for (const auto& part : parts) {
      if (!joined.empty()) joined += ' ';
      joined += part;
    }
    directives.push_back(std::move(joined));
  }
  if (!completed) {
    std::string script = "script-src 'self'";
    // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
    // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (auto hash : hashes) script += " " + std::string(hash);
#pragma GCC diagnostic pop
    directives.push_back(std::move(script));
  }
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace zumrek::shell
