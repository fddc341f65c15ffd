/*
 * Builds the condition error and walks the cause chain from the outermost error inwards.
 */
#include "error.h"

namespace zumrek {

Error Error::condition(std::string_view what) { return Error("Condition failed: " + std::string(what)); }

std::string Error::describe() const {
  std::string out = message_;
  for (const Error* e = this; e; e = e->cause()) {
    if (e != this) out += ": " + e->message_;
    if (e->sys_) out += ": " + e->sys_->text + " (code " + std::to_string(e->sys_->code) + ")";
  }
  return out;
}

// Does not stop at the first hit: the system error deepest in the chain wins, and null means there
// is none.
const os::SysError* Error::sys_cause() const noexcept {
  const os::SysError* found = nullptr;
  for (const Error* e = this; e; e = e->cause())
    if (e->sys_) found = &*e->sys_;
  return found;
}

}  // namespace zumrek
