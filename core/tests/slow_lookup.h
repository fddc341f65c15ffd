#pragma once
// The one host name whose lookup the slow-lookup shim holds for a minute (a name under
// ".invalid" never resolves anywhere else).
namespace zumrek::testkit {

inline constexpr const char* kSlowLookupHost = "slow-lookup.invalid";

}  // namespace zumrek::testkit
