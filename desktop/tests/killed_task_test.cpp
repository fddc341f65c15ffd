// The install and the uninstall task killed (SIGKILL of a real child process) before each call
// of the os layer: a file or folder made, written, moved or deleted, a lock taken, a registry
// key or value written. After every kill, one more install and one more removal, as a user
// would run them, answer what they answer after an unkilled run, and leave the world exactly as
// they leave it then: every file and folder of the user's world with its content, and every
// registry key and value. Temporary files that a kill leaves outside the installation folder
// are not counted: nothing of this program looks at them again.
//
// Each task's points are split over shards, each a test of its own, so that ctest runs them
// side by side.
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "command_world.h"
#include "commands.h"
#include "dispatch.h"
#include "testkit/client_folder.h"
#include "testkit/https_server.h"
#include "testkit/old_launcher.h"
#include "testkit/pe_builder.h"
#include "testkit/release_tree.h"
#include "testkit/session_file.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/fault.h"

namespace zumrek::desktop::test {
namespace {

namespace fs = std::filesystem;

enum class Task { Install, Takeover, Removal };
constexpr int kShards = 8;

// Each task's name in the test's name and in what it prints.
struct TaskNames {
  const char* test;
  const char* text;
};
constexpr TaskNames kNames[] = {
    {"Install", "install"},
    {"Takeover", "install over 1.0.75"},
    {"Removal", "removal with both client folders"},
};
const TaskNames& names_of(Task t) { return kNames[static_cast<int>(t)]; }

// The state of a world as one comparable map: "f <path>" -> content digest, "d <path>" for a
// folder, "l <path>" -> link target, "k <key>" for a registry key, "v <key>|<name>" -> its type
// and data.
using Snapshot = std::map<std::string, std::string>;

std::string diff(const Snapshot& want, const Snapshot& got) {
  std::ostringstream out;
  for (const auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end())
      out << "  missing: " << k << "\n";
    else if (it->second != v)
      out << "  changed: " << k << "\n";
  }
  for (const auto& [k, v] : got)
    if (!want.contains(k)) out << "  extra:   " << k << "\n";
  return out.str();
}

// Every key and value of the emulated registry, read from its database.
void add_registry(const fs::path& database, Snapshot& out) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    out["registry"] = "cannot be opened";
    return;
  }
  std::map<std::int64_t, std::pair<std::int64_t, std::string>> keys;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, parent, folded FROM reg_keys", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    keys[sqlite3_column_int64(st, 0)] = {sqlite3_column_int64(st, 1),
                                         reinterpret_cast<const char*>(sqlite3_column_text(st, 2))};
  sqlite3_finalize(st);
  const auto path_of = [&keys](std::int64_t id) {
    std::string path;
    for (auto it = keys.find(id); it != keys.end(); it = keys.find(it->second.first))
      path = it->second.second + (path.empty() ? "" : "\\" + path);
    return path;
  };
  for (const auto& [id, _] : keys) out["k " + path_of(id)] = "";
  sqlite3_prepare_v2(db, "SELECT key, folded, type, hex(data) FROM reg_values", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    out["v " + path_of(sqlite3_column_int64(st, 0)) + "|" + reinterpret_cast<const char*>(sqlite3_column_text(st, 1))] =
        std::to_string(sqlite3_column_int64(st, 2)) + ":" + reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
  sqlite3_finalize(st);
  sqlite3_close(db);
}

class KilledTask : public CommandWorld, public ::testing::WithParamInterface<std::tuple<Task, int>> {
 protected:
  KilledTask() : tree(world.root().parent_path()), start(world.root().parent_path()) {
    testkit::PeOptions pe;
    pe.version = testkit::PeVersion{{1, 0, 80, 0}, {1, 0, 80, 0}};
    release = testkit::make_release(text(testkit::build_pe(pe).bytes), "1.0.80", testkit::dev_private_key_pem());
    testkit::write_release_tree(tree.path(), release);
    server.serve_tree(tree.path());
    game = game_folder();
  }

  // The world the task starts from.
  void make_start(Task task) {
    if (task == Task::Takeover) {
      write_file(install_host() / "Zumrek.exe", text(testkit::old_launcher_image()));
      write_file(install_host() / ".launcher-install.json", testkit::old_receipt_json());
      write_file(install_host() / "resources" / "app.asar", "app");
    }
    if (task == Task::Removal) {
      ASSERT_EQ(install(), "ok \"\"");
      // rc: the current version with files in subfolders, and an older one holding a file of
      // the user's that the manifest does not list; dev: one version.
      auto current = testkit::client_version("v-0123456789abcdef", "rc",
                                             {{"bin/a.dll", "A"}, {"bin/sub/b.dll", "BB"}, {"c.txt", "C"}});
      testkit::write_current_client(rc_host(), current);
      auto older = testkit::client_version("v-fedcba9876543210", "rc", {{"d/d.dll", "D"}});
      older.unlisted = {{"notes.txt", "mine"}};
      (void)testkit::write_client_version(rc_host(), older);
      auto beta = testkit::client_version("v-00000000000000aa", "dev", {{"e.dll", "E"}});
      testkit::write_current_client(beta_host(), beta);
      testkit::write_session_file(host(paths.settings_file).parent_path() / "account",
                                  testkit::saved_json(testkit::random_refresh_token(), "rc"));
    }
  }

  // The four folders of the user's world that a run may change; drive C: holds only the game.
  std::vector<fs::path> world_folders() const {
    const fs::path root = world.root();
    return {root / "data", root / "config", root / "state", root / "tmp"};
  }
  void save_start() {
    for (const fs::path& f : world_folders())
      if (fs::exists(f))
        fs::copy(f, start.path() / f.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void restore_start() {
    for (const fs::path& f : world_folders()) {
      fs::remove_all(f);
      if (fs::exists(start.path() / f.filename()))
        fs::copy(start.path() / f.filename(), f, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }

  Snapshot snapshot() const {
    Snapshot out;
    const fs::path root = world.root();
    const fs::path installation = install_host();
    const fs::path registry = world.state() / "registry.sqlite3";
    for (const fs::path& top : world_folders()) {
      if (!fs::exists(top)) continue;
      for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string rel = fs::relative(p, root).string();
        if (p == registry) continue;
        // What a kill left of a temporary file or folder outside the installation folder.
        if (is_temp_file_name(p.filename().string()) && p.parent_path() != installation) {
          it.disable_recursion_pending();
          continue;
        }
        if (it->is_symlink()) {
          out["l " + rel] = fs::read_symlink(p).string();
        } else if (it->is_directory()) {
          out["d " + rel] = "";
        } else {
          out["f " + rel] = sha256_hex(read_file(p));
        }
      }
    }
    add_registry(registry, out);
    return out;
  }

  std::string install() {
    if (shell::Answer c = call("context"); !c.ok) return "context " + shown(c);
    return shown(call("install", {{"gtaPath", game}}));
  }
  std::string uninstall() {
    if (shell::Answer c = call("context"); !c.ok) return "context " + shown(c);
    return shown(call("uninstall"));
  }

  // The task as the command runs it, on what a context found first; none when the context
  // found nothing to run it on.
  std::optional<std::function<void()>> task_of(Task task) {
    if (!call("context").ok) return std::nullopt;
    auto cached = cached_install_state(*installation);
    if (!cached || (task != Task::Removal && !cached->release)) return std::nullopt;
    const InstallState state = *cached;
    if (task == Task::Removal)
      return [this, state] { (void)uninstall_task(paths.settings_file, paths.client_rc_dir, state.install_dir); };
    return [this, state] {
      std::atomic<bool> cancel{false};
      (void)install_task(paths.settings_file, state.install_dir, paths.launcher_config, game, *installation,
                         *state.release, cancel);
    };
  }

  struct Outcome {
    std::string install, removal;
    Snapshot end;
  };
  // One more install and one more removal, and what they leave.
  Outcome follow_up() {
    Outcome o;
    o.install = install();
    o.removal = uninstall();
    o.end = snapshot();
    return o;
  }

  testkit::TempDir tree, start;
  testkit::PublishedRelease release;
  testkit::HttpsServer server;
  testkit::DevReleaseServer dev{server};
  std::string game;
};

TEST_P(KilledTask, TheNextInstallAndRemovalEndAsAfterAnUnkilledRun) {
  const auto [task, shard] = GetParam();
  make_start(task);
  if (HasFatalFailure()) return;
  save_start();

  // The unkilled run: its number of layer calls, and what follows it.
  int points = 0;
  {
    auto op = task_of(task);
    ASSERT_TRUE(op);
    os::fault::Plan plan;
    (*op)();
    points = plan.calls();
  }
  ASSERT_GT(points, 20);
  const Outcome want = follow_up();
  ASSERT_EQ(want.install, "ok \"\"");
  ASSERT_EQ(want.removal, "ok \"\"");

  int killed = 0, recovered = 0, shown_diffs = 0;
  for (int n = 1 + shard; n <= points; n += kShards) {
    restore_start();
    auto op = task_of(task);
    ASSERT_TRUE(op) << "before call " << n;
    const testkit::ChildEnd end = testkit::run_killed_child(*op, n);
    ASSERT_EQ(end, testkit::ChildEnd::Killed) << "before call " << n;
    ++killed;
    const Outcome got = follow_up();
    const bool same = got.install == want.install && got.removal == want.removal && got.end == want.end;
    recovered += same;
    if (!same && shown_diffs++ < 5) {
      ADD_FAILURE() << names_of(task).text << ", killed before call " << n << " of " << points
                    << ":\n  install: " << got.install << "\n  removal: " << got.removal << "\n"
                    << diff(want.end, got.end);
    }
  }
  EXPECT_EQ(recovered, killed);
  std::printf("%s, shard %d: killed at %d of %d points, %d ended as an unkilled run\n", names_of(task).text, shard,
              killed, points, recovered);
}

std::string shard_name(const ::testing::TestParamInfo<std::tuple<Task, int>>& info) {
  return std::string(names_of(std::get<0>(info.param)).test) + "Shard" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Tasks, KilledTask,
                         ::testing::Combine(::testing::Values(Task::Install, Task::Takeover, Task::Removal),
                                            ::testing::Range(0, kShards)),
                         shard_name);

}  // namespace
}  // namespace zumrek::desktop::test
