#pragma once
// An environment variable set or cleared for one test, its old value put back when it goes.
#include <optional>
#include <string>

namespace zumrek::testkit {

class EnvVar {
 public:
  // A null `value` clears the variable.
  EnvVar(const char* name, const char* value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zumrek::testkit
