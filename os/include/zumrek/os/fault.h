#pragma once
// The test-only fault seam. A test installs a Plan; while it lives, the layer counts its calls
// by kind and fails the chosen ones with the chosen error, and named points run the test's
// actions (a folder swapped, a file changed) at exactly that moment of an operation.
//
// Compiled only when ZUMREK_FAULT_SEAM is defined (the dev flavour's test builds). In a product
// build `point` is an empty inline function and nothing else exists.
#include <cstdint>
#include <string_view>

#ifdef ZUMREK_FAULT_SEAM
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zumrek/os/error.h"
#endif

namespace zumrek::os::fault {

// Calls of the layer, counted per kind; each public call counts once.
enum class Call {
  Open,             // create_file
  Read,             // read_file
  Write,            // write_file
  Flush,            // flush_file
  FileInformation,  // file_information, file_attributes
  SetAttributes,    // set_file_attributes
  CreateDirectory,  // create_directory
  RemoveDirectory,  // remove_directory
  Delete,           // delete_file, delete_by_handle
  Move,             // move_file
  List,             // list_directory
  Lock,             // lock_file
  Start,            // start_process
  Close,            // the close of a delete-on-close handle (its file goes); counted, never failed
  RegistryOpen,     // reg_open_key
  RegistryWrite,    // reg_create_key, reg_set_value (reg_set_string), reg_delete_value, reg_delete_key
};

// Host calls that a test may make answer as a different file system would.
enum class HostCall {
  Renameat2,  // renameat2(RENAME_NOREPLACE); EINVAL stands for a file system without it
  TmpFile,    // open(O_TMPFILE); EOPNOTSUPP stands for a file system without it
};

#ifdef ZUMREK_FAULT_SEAM

// Runs the action registered for `name`, if a plan is installed and has one.
void point(std::string_view name);

// For the layer: the injected failure of this call, if it is one.
std::optional<SysError> take(Call kind);
// For the layer: the errno the host call is to fail with, or 0.
int take_host(HostCall kind);

// One plan per process at a time; it is the plan until it is destroyed.
class Plan {
 public:
  Plan();
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  // The nth call (1 = the next one) of `kind` from now fails with `code`.
  void fail(Call kind, int nth, std::uint32_t code);
  // The nth host call of `kind` from now fails with errno `err`.
  void fail_host(HostCall kind, int nth, int err);
  // `action` runs each time point(name) is reached.
  void at(std::string name, std::function<void()> action);
  // `action` runs just before the nth call (1 = the next one) of any kind from now: a test can
  // stop or kill the process there, as a crash would.
  void at_call(int nth, std::function<void()> action);
  // Calls of `kind` counted since the plan was installed.
  int calls(Call kind) const;
  // Calls of every kind counted since the plan was installed.
  int calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

#else

inline void point(std::string_view) {}

#endif

}  // namespace zumrek::os::fault
