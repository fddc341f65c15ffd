#pragma once
// Test helpers for reading errors: the fault kind of a result, printed by name.
#include <optional>
#include <ostream>

#include "base/json_reader.h"

namespace zumrek::json {

inline void PrintTo(FaultKind k, std::ostream* os) {
  static constexpr const char* kNames[] = {"Syntax",       "EndOfData",     "TrailingCharacters", "TooDeep",
                                           "InvalidType",  "OutOfRange",    "UnknownField",       "DuplicateField",
                                           "MissingField", "InvalidLength", "UnknownVariant"};
  *os << kNames[static_cast<int>(k)];
}

// None when the document was read, else the kind of its fault.
template <class T>
std::optional<FaultKind> kind(const Result<T>& r) {
  return r ? std::nullopt : fault_kind_of(r.error());
}

}  // namespace zumrek::json
