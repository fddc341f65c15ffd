/*
 * Counts calls into the layer and makes chosen ones fail or run an action first. A Plan installs
 * its state for the whole process, and take, take_host and point consult that state; with no plan
 * installed they do nothing. One mutex guards both the installed pointer and the state behind it,
 * so a plan can be changed while other threads make calls.
 */
#include "zumrek/os/fault.h"

#ifdef ZUMREK_FAULT_SEAM

#include <map>
#include <mutex>
#include <vector>

namespace zumrek::os::fault {

struct Plan::State {
  struct Rule {
    int at;  // the count that fails
    std::uint32_t code;
  };
  struct HostRule {
    int at;
    int err;
  };
  std::map<Call, int> counts;
  int total = 0;
  std::map<int, std::function<void()>> call_actions;  // by the total count they run before
  std::map<Call, std::vector<Rule>> rules;
  std::map<HostCall, int> host_counts;
  std::map<HostCall, std::vector<HostRule>> host_rules;
  std::map<std::string, std::function<void()>, std::less<>> actions;
};

namespace {

struct Current {
  std::mutex mu;
  std::shared_ptr<Plan::State> state;
};

// The seam's one piece of process state; it exists only in test builds.
Current& current() {
  static Current c;
  return c;
}

}  // namespace

Plan::Plan() : state_(std::make_shared<State>()) {
  std::lock_guard lock(current().mu);
  current().state = state_;
}

Plan::~Plan() {
  std::lock_guard lock(current().mu);
  // An older plan destroyed after a newer one was made must leave the newer one installed.
  if (current().state == state_) current().state.reset();
}

void Plan::fail(Call kind, int nth, std::uint32_t code) {
  std::lock_guard lock(current().mu);
  // nth counts from now: after 3 calls of this kind, nth 1 stores 4, which the very next call
  // reaches.
  state_->rules[kind].push_back({state_->counts[kind] + nth, code});
}

void Plan::fail_host(HostCall kind, int nth, int err) {
  std::lock_guard lock(current().mu);
  state_->host_rules[kind].push_back({state_->host_counts[kind] + nth, err});
}

void Plan::at(std::string name, std::function<void()> action) {
  std::lock_guard lock(current().mu);
  state_->actions[std::move(name)] = std::move(action);
}

void Plan::at_call(int nth, std::function<void()> action) {
  std::lock_guard lock(current().mu);
  state_->call_actions[state_->total + nth] = std::move(action);
}

int Plan::calls() const {
  std::lock_guard lock(current().mu);
  return state_->total;
}

int Plan::calls(Call kind) const {
  std::lock_guard lock(current().mu);
  auto it = state_->counts.find(kind);
  return it == state_->counts.end() ? 0 : it->second;
}

std::optional<SysError> take(Call kind) {
  std::function<void()> action;
  std::optional<SysError> injected;
  {
    std::lock_guard lock(current().mu);
    auto& s = current().state;
    if (!s) return std::nullopt;
    int n = ++s->counts[kind];
    if (auto it = s->call_actions.find(++s->total); it != s->call_actions.end()) action = it->second;
    // The loop runs on, so of two rules for the same count the later one wins; take_host returns
    // the first.
    for (const auto& r : s->rules[kind])
      if (r.at == n) injected = sys_error(r.code, "injected fault");
  }
  // Outside the lock, before the call: the action may stop the process or call the layer.
  if (action) action();
  return injected;
}

// Gives the errno to inject, or 0 to go on with the real call. Host calls stay out of the total,
// so at_call and calls() do not see them.
int take_host(HostCall kind) {
  std::lock_guard lock(current().mu);
  auto& s = current().state;
  if (!s) return 0;
  int n = ++s->host_counts[kind];
  for (const auto& r : s->host_rules[kind])
    if (r.at == n) return r.err;
  return 0;
}

void point(std::string_view name) {
  std::function<void()> action;
  {
    std::lock_guard lock(current().mu);
    auto& s = current().state;
    if (!s) return;
    auto it = s->actions.find(name);
    if (it == s->actions.end()) return;
    // The entry stays in the map, so the action runs each time the point is reached.
    action = it->second;
  }
  // Outside the lock: the action may call the layer, which counts its calls.
  action();
}

}  // namespace zumrek::os::fault

#endif
