/*
 * Runs the Windows-style file calls against a real host folder and checks two things: the error
 * code, attributes or size the call gives back, and what the host file system then holds. Each
 * test works in the drive of its fixture, where c.win() gives the path for the layer and c.host()
 * the same place for std::filesystem and POSIX calls. Most set-up goes through the host side, so a
 * test does not lean on the calls it is checking. Handle lifetime drives many results: leaving a
 * scope, close() or the end of a process releases locks and delete-on-close files, so the order of
 * blocks matters. Tests that inject faults need ZUMREK_FAULT_SEAM.
 */
#include "zumrek/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/drive.h"
#include "testkit/testkit.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/path.h"

namespace zumrek::os {
namespace {

namespace fs = std::filesystem;

// Writes through the host, not through the layer, so the file looks like one that another program
// made: no handle of the layer is open on it and no attribute was set.
void put(const fs::path& p, std::string_view text) { testkit::write_host_file(p, std::string(text)); }

std::string get(const fs::path& p) { return testkit::read_host_file(p); }

// Borrows the characters without copying them. The text has to outlive the span; the string
// literals passed in this file do.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads until a count of 0, which is the end of the file. The 7-byte buffer makes longer content
// need several reads: the 11 bytes of "target data" take at least two before the final empty one.
// A failed read is reported as a test failure and ends the loop with whatever was read so far.
std::string read_all(const Handle& h) {
  std::string out;
  std::uint8_t buf[7];
  while (true) {
    auto n = read_file(h, buf);
    EXPECT_TRUE(n) << (n ? "" : n.error().text);
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<char*>(buf), *n);
  }
}

// Maps success to ERROR_SUCCESS so that one EXPECT_EQ covers both outcomes. It asks whether the
// result holds a value, not what the value is. A handle passed in as a temporary closes at the end
// of the statement, so an open that unexpectedly succeeds does not disturb the lines after it.
std::uint32_t code_of(const auto& result) { return result ? ERROR_SUCCESS : result.error().code; }

// For opens where sharing is not the point of the test. Exclusive opens pass 0 instead.
constexpr std::uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// gtest builds a new fixture object for each test, so each one has its own drive and names such as
// "a", "t" and "E" can be used again from test to test.
class File : public ::testing::Test {
 protected:
  testkit::MappedDrive c;
};

// The folder lock: CREATE_NEW, share 0, delete-on-close.
SysResult<Handle> take_lock(const testkit::MappedDrive& c) {
  // The returned handle is the lock: the file lasts as long as the handle does, so a caller that
  // wants to keep the lock must store the result. FILE_FLAG_OPEN_REPARSE_POINT makes a link found
  // under the name count as an entry of its own instead of leading to its target.
  return create_file(c.win(".zumrek-install.lock"), GENERIC_WRITE, 0, CREATE_NEW,
                     FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
}

TEST_F(File, DispositionsFollowWindows) {
  put(c.host("old"), "old content");
  // A taken name gives ERROR_FILE_EXISTS here, while create_directory and move_file answer
  // ERROR_ALREADY_EXISTS for the same situation. Callers that compare codes must not mix the two
  // up.
  EXPECT_EQ(code_of(create_file(c.win("old"), GENERIC_WRITE, 0, CREATE_NEW, 0)), ERROR_FILE_EXISTS);
  EXPECT_EQ(code_of(create_file(c.win("none"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0)), ERROR_FILE_NOT_FOUND);
  // A missing last name and a missing parent have different codes: "none" above gives
  // ERROR_FILE_NOT_FOUND, "nodir\x" gives ERROR_PATH_NOT_FOUND, and the disposition makes no
  // difference to the latter.
  EXPECT_EQ(code_of(create_file(c.win(R"(nodir\x)"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0)), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(code_of(create_file(c.win(R"(nodir\x)"), GENERIC_WRITE, 0, CREATE_NEW, 0)), ERROR_PATH_NOT_FOUND);
  put(c.host("plain"), "x");
  // The parent exists but is a file. The host reports that as ENOTDIR instead of ENOENT, and both
  // have to come out as the same code.
  EXPECT_EQ(code_of(create_file(c.win(R"(plain\x)"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0)), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(code_of(create_file(R"(Q:\x)", GENERIC_READ, kShareAll, OPEN_EXISTING, 0)), ERROR_PATH_NOT_FOUND);

  {
    // The inner scopes close each handle before the next step opens or reads the same file, so the
    // content is checked after the close.
    auto h = create_file(c.win("new"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    // The streamed message is evaluated only when the assertion fails, which is why error() may be
    // called here without first asking whether there is one.
    ASSERT_TRUE(h) << h.error().text;
    ASSERT_TRUE(write_file(*h, bytes("hello")));
    ASSERT_TRUE(flush_file(*h));
  }
  EXPECT_EQ(get(c.host("new")), "hello");
  {
    auto h = create_file(c.win("old"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_TRUE(h);
    // CREATE_ALWAYS empties the existing file at the open itself: the 11 bytes of "old content"
    // are gone before anything is written.
    EXPECT_EQ(file_information(*h)->size, 0u);
    // A handle without read access cannot read.
    std::uint8_t b[1];
    EXPECT_EQ(code_of(read_file(*h, b)), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(get(c.host("old")), "");
  {
    auto h = create_file(c.win("new"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(read_all(*h), "hello");
    // The mirror of the read refused above: access is fixed at the open, and the file's own
    // permissions do not widen it later.
    EXPECT_EQ(code_of(write_file(*h, bytes("x"))), ERROR_ACCESS_DENIED);
    auto info = file_information(*h);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    // FILE_ATTRIBUTE_NORMAL means that no other attribute is set, so it appears alone and gives
    // way as soon as there is another one.
    EXPECT_EQ(info->attributes, FILE_ATTRIBUTE_NORMAL);
  }
}

// A FIFO, a socket or a device where a file's data is opened: Windows has no such files, and a
// read from one could wait forever (a FIFO whose writer never writes) or never end (/dev/zero).
// The open refuses them at once, before any read, whether the caller opens the name itself or
// follows a link to one; opening them for their attributes only still works.
TEST_F(File, NoFileWhereDataIsOpenedIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(c.host("fifo").c_str(), 0666), 0);
  // A live writer that never writes: a read end opened on it would wait for data forever.
  testkit::HostFd writer(c.host("fifo"), O_RDWR | O_NONBLOCK);
  // O_RDWR lets the open succeed although nobody reads the FIFO; a write-only open with O_NONBLOCK
  // would fail with ENXIO.
  ASSERT_GE(writer.get(), 0);
  testkit::HostFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(sock.get(), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = c.host("socket").string();
  // sun_path is a fixed array and the copy below has no bound of its own. The strict comparison
  // also leaves room for the terminating zero, which is there because addr was zeroed.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding is what creates the "socket" entry in the folder. The descriptor stays open for the
  // whole test.
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock.get(), 1), 0);

  struct Target {
    std::string name;
    fs::path host;
  };
  std::vector<Target> targets = {
      {"fifo", c.host("fifo")}, {"socket", c.host("socket")}, {"zero", "/dev/zero"}, {"null", "/dev/null"}};
  // A block device is added if the machine shows one; a container may have none, and then the test
  // runs with the four targets above. lstat keeps links under /dev from being counted as devices.
  for (const auto& e : fs::directory_iterator("/dev")) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      targets.push_back({"block device", e.path()});
      break;
    }
  }
  // One way to reach a target: the label for the failure trace, the path in Windows form and the
  // flags for the open.
  struct Row {
    std::string name;
    std::string path;
    std::uint32_t flags;
  };
  std::vector<Row> rows;
  // Each target gives three rows: followed by its own name, opened as itself, and reached through
  // a link. Four targets make 12 rows, 15 with a block device, and each row is then tried with
  // three kinds of access.
  for (const Target& t : targets) {
    // The device nodes lie outside the test drive, so from_host gives them a path on Z:, such as
    // Z:\dev\zero.
    const std::string path = from_host(t.host.string()).value();
    rows.push_back({t.name, path, 0});
    rows.push_back({t.name + " opened as itself", path, FILE_FLAG_OPEN_REPARSE_POINT});
    const std::string link = "link to " + t.name;
    fs::create_symlink(t.host, c.host(link));
    rows.push_back({link, c.win(link), 0});
  }

  // A refusal that waited would end the test here instead.
  ::alarm(20);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // OPEN_ALWAYS would create a missing file, but here the name is taken, so it has to meet the
    // same refusal as OPEN_EXISTING.
    for (auto [access, disposition] : {std::pair{GENERIC_READ, OPEN_EXISTING}, std::pair{GENERIC_WRITE, OPEN_ALWAYS},
                                       std::pair{GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING}}) {
      auto h = create_file(row.path, access, kShareAll, disposition, row.flags);
      // This has to be an ASSERT: error() on the next line may be read only if the open failed.
      ASSERT_FALSE(h) << "opened with access " << access;
      EXPECT_EQ(h.error().code, ERROR_CANT_ACCESS_FILE) << h.error().text;
    }
    // Its attributes can still be asked for.
    auto attrs = create_file(row.path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, row.flags);
    ASSERT_TRUE(attrs) << attrs.error().text;
    EXPECT_TRUE(file_information(*attrs));
  }
  ::alarm(0);
  // Asked by name, a FIFO looks like a normal file. The attributes alone do not tell a caller that
  // opening its data will be refused.
  EXPECT_EQ(file_attributes(c.win("fifo")).value(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(File, FoldersNeedBackupSemanticsAndLinksOpenAsThemselves) {
  fs::create_directory(c.host("dir"));
  put(c.host("target"), "target data");
  fs::create_symlink(c.host("target"), c.host("link"));
  fs::create_directory_symlink(c.host("dir"), c.host("dirlink"));

  // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused even when only its attributes are
  // wanted. The same open with the flag succeeds on the next line.
  EXPECT_EQ(code_of(create_file(c.win("dir"), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0)), ERROR_ACCESS_DENIED);
  auto d = create_file(c.win("dir"), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(file_information(*d)->attributes, FILE_ATTRIBUTE_DIRECTORY);
  // c.win() without a name is the root of the drive, which has no parent part to look it up in and
  // still has to open as a folder.
  auto root = create_file(c.win(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_TRUE(root);
  EXPECT_EQ(file_information(*root)->attributes, FILE_ATTRIBUTE_DIRECTORY);

  // A data open of a link as itself: its attributes say so, and a read is refused.
  for (const char* name : {"link", "dirlink"}) {
    SCOPED_TRACE(name);
    auto l = create_file(c.win(name), GENERIC_READ, kShareAll, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(l) << l.error().text;
    EXPECT_EQ(file_information(*l)->attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    std::uint8_t b[4];
    EXPECT_EQ(code_of(read_file(*l, b)), ERROR_ACCESS_DENIED);
    auto a = create_file(c.win(name), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(a);
    EXPECT_EQ(file_information(*a)->attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(file_attributes(c.win(name)).value(), FILE_ATTRIBUTE_REPARSE_POINT);
  }
  // Without the flag the link is followed.
  auto f = create_file(c.win("link"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f), "target data");

  EXPECT_EQ(file_attributes(c.win("dir")).value(), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(code_of(file_attributes(c.win("none"))), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(code_of(file_attributes(c.win(R"(none\x)"))), ERROR_PATH_NOT_FOUND);
  ::chmod(c.host("target").c_str(), 0444);
  // Read-only comes from the host's permission bits: with mode 0444 nobody may write. It replaces
  // FILE_ATTRIBUTE_NORMAL instead of being added to it.
  EXPECT_EQ(file_attributes(c.win("target")).value(), FILE_ATTRIBUTE_READONLY);
}

TEST_F(File, DirectoriesDeletesAndListing) {
  ASSERT_TRUE(create_directory(c.win("A")));
  EXPECT_EQ(code_of(create_directory(c.win("A"))), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(code_of(create_directory(c.win(R"(X\Y)"))), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(create_directory(c.win(R"(A\B)")));
  put(c.host("A/ro"), "read only");
  ::chmod(c.host("A/ro").c_str(), 0444);
  fs::create_directory_symlink(c.host("A/B"), c.host("A/L"));

  auto list = list_directory(c.win("A"));
  ASSERT_TRUE(list) << list.error().text;
  // The host returns entries in no fixed order. Sorting by byte value puts capitals first, which
  // gives B, L, ro for the indexes below.
  std::sort(list->begin(), list->end(), [](auto& x, auto& y) { return x.name < y.name; });
  // Three entries, so "." and ".." are not part of a listing.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "B");
  EXPECT_EQ((*list)[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ((*list)[1].name, "L");
  EXPECT_EQ((*list)[1].attributes, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ((*list)[2].name, "ro");
  EXPECT_EQ((*list)[2].attributes, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(code_of(list_directory(c.win(R"(A\ro)"))), ERROR_DIRECTORY);

  // Both names are legal on the host but have no Windows form: a backslash is a separator there,
  // and a lone byte E9 is not valid UTF-8. By default one such name fails the whole listing, so a
  // caller never takes a partial list for a full one.
  put(c.host("A/bad\\name"), "");
  put(c.host("A") / "caf\xE9", "");
  EXPECT_EQ(code_of(list_directory(c.win("A"))), ERROR_INVALID_NAME);
  // Passed over, the two names are left out and the rest is listed.
  auto named = list_directory(c.win("A"), UnwritableNames::PassOver);
  ASSERT_TRUE(named) << named.error().text;
  EXPECT_EQ(named->size(), 3u);
  for (const DirEntry& e : *named) EXPECT_TRUE(e.name == "B" || e.name == "L" || e.name == "ro") << e.name;
  // Removed through the host because these names cannot be written as paths for the layer. If they
  // stayed, A could not be removed at the end of the test.
  fs::remove(c.host("A/bad\\name"));
  fs::remove(c.host("A") / "caf\xE9");

  EXPECT_TRUE(delete_file(c.win(R"(A\ro)")));  // read-only goes too
  EXPECT_FALSE(fs::exists(c.host("A/ro")));
  EXPECT_EQ(code_of(delete_file(c.win(R"(A\ro)"))), ERROR_FILE_NOT_FOUND);
  // delete_file is for files: a folder is refused and stays, so remove_directory can still take it
  // below.
  EXPECT_EQ(code_of(delete_file(c.win(R"(A\B)"))), ERROR_ACCESS_DENIED);
  // A still holds B and L, and removal never takes contents along.
  EXPECT_EQ(code_of(remove_directory(c.win("A"))), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(remove_directory(c.win(R"(A\L)")));  // the link itself, not its folder
  EXPECT_TRUE(fs::is_directory(c.host("A/B")));
  EXPECT_TRUE(remove_directory(c.win(R"(A\B)")));
  EXPECT_TRUE(remove_directory(c.win("A")));
  EXPECT_FALSE(fs::exists(c.host("A")));
}

TEST_F(File, EmptinessLooksAtTheFirstEntryOnly) {
  ASSERT_TRUE(create_directory(c.win("E")));
  auto empty = directory_is_empty(c.win("E"));
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(*empty);
  // An entry of any kind, even one list_directory refuses for its name, is an entry.
  for (const char* name : {"f", ".hidden", "bad\\name", "sub"}) {
    SCOPED_TRACE(name);
    if (std::string_view(name) == "sub")
      fs::create_directory(c.host("E") / name);
    else
      put(c.host("E") / name, "");
    auto r = directory_is_empty(c.win("E"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(*r);
    fs::remove(c.host("E") / name);
  }
  // A missing folder is an error and not "empty", so a caller must look at the result before the
  // value. A file in its place gives ERROR_DIRECTORY, as it does for list_directory.
  EXPECT_EQ(code_of(directory_is_empty(c.win("Missing"))), ERROR_FILE_NOT_FOUND);
  put(c.host("file"), "");
  EXPECT_EQ(code_of(directory_is_empty(c.win("file"))), ERROR_DIRECTORY);
}

TEST_F(File, EmptinessCanPassOverChosenNames) {
  ASSERT_TRUE(create_directory(c.win("E")));
  put(c.host("E/skip-1"), "");
  put(c.host("E/skip-2"), "");
  // Returns true for the names that should not count. The folder is empty if every entry is passed
  // over, and one other name is enough to change the answer.
  const auto skip = [](std::string_view name) { return name.starts_with("skip-"); };
  EXPECT_TRUE(directory_is_empty(c.win("E"), skip).value());
  EXPECT_FALSE(directory_is_empty(c.win("E")).value());
  put(c.host("E/other"), "");
  EXPECT_FALSE(directory_is_empty(c.win("E"), skip).value());
}

TEST_F(File, MoveWithAndWithoutReplace) {
  put(c.host("a"), "A");
  put(c.host("b"), "B");
  // Without the replace flag a taken target refuses the move, and both files must keep their
  // content: a failed move has no partial effect.
  EXPECT_EQ(code_of(move_file(c.win("a"), c.win("b"), 0)), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(get(c.host("a")), "A");
  EXPECT_EQ(get(c.host("b")), "B");
  EXPECT_TRUE(move_file(c.win("a"), c.win("b"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(c.host("a")));
  EXPECT_EQ(get(c.host("b")), "A");
  EXPECT_TRUE(move_file(c.win("b"), c.win("c"), 0));
  EXPECT_EQ(get(c.host("c")), "A");
  EXPECT_EQ(code_of(move_file(c.win("none"), c.win("d"), 0)), ERROR_FILE_NOT_FOUND);
  fs::create_directory(c.host("dir"));
  // The flag lets a file replace a file, never a folder, not even an empty one. The source must
  // survive the refusal.
  EXPECT_EQ(code_of(move_file(c.win("c"), c.win("dir"), MOVEFILE_REPLACE_EXISTING)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(get(c.host("c")), "A");
}

TEST_F(File, TheTemporaryAttributeIsKeptFromCreationOn) {
  // Opens the file anew by name, so it sees what is stored with the file and not what the creating
  // handle remembers. A failure gives 0, which no attribute expected below equals, so it shows up
  // as a mismatch.
  const auto attributes = [&](std::string_view name) {
    auto h = create_file(c.win(name), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    // Both branches need one type, so the failed open is wrapped again as a failed FileInformation
    // result.
    auto info = h ? file_information(*h) : SysResult<FileInformation>(std::unexpected(h.error()));
    return info ? info->attributes : 0u;
  };
  // Attributes and flags share one parameter. The returned handle has to be stored if the file
  // should stay open; otherwise it closes at the end of the statement.
  const auto create_new = [&](std::string_view name, std::uint32_t flags) {
    return create_file(c.win(name), GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT | flags);
  };
  {
    auto temp = create_new("t", FILE_ATTRIBUTE_TEMPORARY);
    ASSERT_TRUE(temp) << temp.error().text;
    ASSERT_TRUE(write_file(*temp, bytes("data")));
    auto info = file_information(*temp);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->attributes, FILE_ATTRIBUTE_TEMPORARY);
  }
  EXPECT_EQ(get(c.host("t")), "data");
  EXPECT_EQ(attributes("t"), FILE_ATTRIBUTE_TEMPORARY);
  // A move keeps it, until it is cleared; a file made without it, or by another program, has none.
  ASSERT_TRUE(move_file(c.win("t"), c.win("moved"), 0));
  EXPECT_EQ(attributes("moved"), FILE_ATTRIBUTE_TEMPORARY);
  // The call sets the whole state instead of adding to it: FILE_ATTRIBUTE_NORMAL clears the
  // temporary mark here, and read-only and temporary together further down.
  ASSERT_TRUE(set_file_attributes(c.win("moved"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(attributes("moved"), FILE_ATTRIBUTE_NORMAL);
  // Set again on a read-only file, and read-only given and taken back with it.
  ASSERT_TRUE(set_file_attributes(c.win("moved"), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(attributes("moved"), FILE_ATTRIBUTE_READONLY);
  // The file is already read-only at this point, so storing the mark has to work even though the
  // host's write bits are off.
  ASSERT_TRUE(set_file_attributes(c.win("moved"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(attributes("moved"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY);
  ASSERT_TRUE(set_file_attributes(c.win("moved"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(attributes("moved"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(code_of(set_file_attributes(c.win("none"), FILE_ATTRIBUTE_NORMAL)), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(create_new("plain", 0));
  EXPECT_EQ(attributes("plain"), FILE_ATTRIBUTE_NORMAL);
  put(c.host("other"), "x");
  EXPECT_EQ(attributes("other"), FILE_ATTRIBUTE_NORMAL);
  // CREATE_NEW with it refuses a taken name and leaves that file as it was.
  EXPECT_EQ(code_of(create_new("other", FILE_ATTRIBUTE_TEMPORARY)), ERROR_FILE_EXISTS);
  EXPECT_EQ(get(c.host("other")), "x");
  EXPECT_EQ(attributes("other"), FILE_ATTRIBUTE_NORMAL);
#ifdef ZUMREK_FAULT_SEAM
  // Where the file system has no anonymous files, the file is made under its name, marked too.
  fault::Plan plan;
  // The number says which call fails, counted from 1. The second failure is planned for the later
  // attempt on the taken name.
  plan.fail_host(fault::HostCall::TmpFile, 1, EOPNOTSUPP);
  plan.fail_host(fault::HostCall::TmpFile, 2, EOPNOTSUPP);
  ASSERT_TRUE(create_new("fallback", FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(attributes("fallback"), FILE_ATTRIBUTE_TEMPORARY);
  EXPECT_EQ(code_of(create_new("fallback", FILE_ATTRIBUTE_TEMPORARY)), ERROR_FILE_EXISTS);
  EXPECT_EQ(attributes("fallback"), FILE_ATTRIBUTE_TEMPORARY);
#endif
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(File, FolderLockWorksWhereTheFileSystemHasNoAnonymousFiles) {
  fault::Plan plan;
  // Enough failures for both attempts below, so that neither can get an anonymous file part of the
  // way through the test.
  for (int n = 1; n <= 4; ++n) plan.fail_host(fault::HostCall::TmpFile, n, EOPNOTSUPP);
  auto first = take_lock(c);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(code_of(take_lock(c)), ERROR_FILE_EXISTS);
  // The scratch name is gone either way: only the lock file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(c.host()), fs::directory_iterator()), 1);
  // The fallback must keep delete-on-close too: after the close the folder is completely empty.
  ASSERT_TRUE(first->close());
  EXPECT_TRUE(fs::is_empty(c.host()));
}

TEST_F(File, MoveWithoutReplaceFallsBackToALinkWhereRenameat2IsMissing) {
  put(c.host("a"), "A");
  put(c.host("b"), "B");
  fault::Plan plan;
  // EINVAL is what renameat2 returns where the file system does not support its flags. One failure
  // is planned for the refused move and one for the successful move.
  plan.fail_host(fault::HostCall::Renameat2, 1, EINVAL);
  plan.fail_host(fault::HostCall::Renameat2, 2, EINVAL);
  // A hard link cannot be made over an existing name, so the fallback still refuses a taken target
  // without a gap between checking and moving.
  EXPECT_EQ(code_of(move_file(c.win("a"), c.win("b"), 0)), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(get(c.host("a")), "A");
  EXPECT_EQ(get(c.host("b")), "B");
  EXPECT_TRUE(move_file(c.win("a"), c.win("new"), 0));
  EXPECT_FALSE(fs::exists(c.host("a")));
  EXPECT_EQ(get(c.host("new")), "A");
  // The fallback gives the file a second name and then drops the first. A count of 1 shows that no
  // extra name was left behind.
  EXPECT_EQ(fs::hard_link_count(c.host("new")), 1u);
}

TEST_F(File, FaultSeamFailsTheChosenCallAndRunsNamedPoints) {
  fault::Plan plan;
  // fail() works at the level of the layer and takes a Windows code, whereas fail_host() takes an
  // errno for a host call. The second open fails; the first and third go through.
  plan.fail(fault::Call::Open, 2, ERROR_DISK_FULL);
  EXPECT_TRUE(create_file(c.win("one"), GENERIC_WRITE, 0, CREATE_NEW, 0));
  auto second = create_file(c.win("two"), GENERIC_WRITE, 0, CREATE_NEW, 0);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ERROR_DISK_FULL);
  // The planned failure comes before the host is touched, so no file is left. It still counts as a
  // call, which is why three are reported below.
  EXPECT_FALSE(fs::exists(c.host("two")));
  EXPECT_TRUE(create_file(c.win("three"), GENERIC_WRITE, 0, CREATE_NEW, 0));
  EXPECT_EQ(plan.calls(fault::Call::Open), 3);

  int ran = 0;
  // The callback runs each time its point is reached, not just once, and a point with another name
  // leaves it alone: three points are passed and it runs twice.
  plan.at("here", [&] { ++ran; });
  fault::point("elsewhere");
  fault::point("here");
  fault::point("here");
  EXPECT_EQ(ran, 2);
}
#endif

TEST_F(File, DeleteOnCloseUnlinksOnlyItsOwnFile) {
  {
    auto h = create_file(c.win("t"), GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(h);
    EXPECT_TRUE(fs::exists(c.host("t")));
  }
  EXPECT_FALSE(fs::exists(c.host("t")));
  {
    // The close has to tell by the file's identity, not by its name, whether the entry is still
    // its own. Deleting by name alone would take the other file.
    auto h = create_file(c.win("t"), GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(h);
    // Someone else's file now has the name: it stays.
    fs::remove(c.host("t"));
    put(c.host("t"), "other");
  }
  EXPECT_EQ(get(c.host("t")), "other");

  auto d = create_file(c.win("t"), GENERIC_READ | DELETE, kShareAll, OPEN_EXISTING, 0);
  ASSERT_TRUE(d);
  // Works on an open handle that was opened with DELETE access. The name disappears at once, not
  // at the close, so a second call on the same handle finds nothing to delete.
  ASSERT_TRUE(delete_by_handle(*d));
  EXPECT_FALSE(fs::exists(c.host("t")));
  EXPECT_EQ(code_of(delete_by_handle(*d)), ERROR_FILE_NOT_FOUND);
  put(c.host("u"), "u");
  auto no_delete = create_file(c.win("u"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
  EXPECT_EQ(code_of(delete_by_handle(*no_delete)), ERROR_ACCESS_DENIED);
}

TEST_F(File, ByteRangeLockBelongsToTheHandle) {
  auto open = [&] {
    return create_file(c.win("launcher.lock"), GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS, 0);
  };
  // Two handles in one process have to exclude each other. Classic fcntl record locks belong to
  // the process and would let the second one through.
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(lock_file(*a));
  EXPECT_EQ(code_of(lock_file(*b)), ERROR_LOCK_VIOLATION);

  // Another process meets the same lock.
  pid_t pid = ::fork();
  // The child leaves by _exit so that neither gtest nor the fixture's destructor runs in it, and
  // it answers by exit code because its assertions would not reach the parent.
  if (pid == 0) {
    auto h = open();
    _exit(h && code_of(lock_file(*h)) == ERROR_LOCK_VIOLATION ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The child has been waited for, so no copy of the descriptor it inherited is left that could
  // keep the lock alive.
  ASSERT_TRUE(a->close());
  EXPECT_TRUE(lock_file(*b));
  // Locking needs write access: a handle opened for reading alone is refused, even though others
  // may share the file.
  auto ro = create_file(c.win("launcher.lock"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
  EXPECT_EQ(code_of(lock_file(*ro)), ERROR_ACCESS_DENIED);
}

TEST_F(File, FolderLockAdmitsOneHolderAndOutlivesNoHolder) {
  auto first = take_lock(c);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(code_of(take_lock(c)), ERROR_FILE_EXISTS);
  EXPECT_TRUE(fs::exists(c.host(".zumrek-install.lock")));
  // Only the lock file is there: no scratch file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(c.host()), fs::directory_iterator()), 1);
  ASSERT_TRUE(first->close());
  EXPECT_FALSE(fs::exists(c.host(".zumrek-install.lock")));
  // The handle is a temporary, so the lock is taken and given back within this statement and is
  // free for the child below.
  EXPECT_TRUE(take_lock(c));

  // A holder that died left its file behind: the next taker replaces it.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto h = take_lock(c);
    if (!h) _exit(1);
    _exit(0);  // dies holding the handle: no destructor runs
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(c.host(".zumrek-install.lock")));
  auto after_death = take_lock(c);
  EXPECT_TRUE(after_death) << after_death.error().text;

  // A file that another program left there is replaced too: no lock survives its holder.
  ASSERT_TRUE(after_death->close());
  put(c.host(".zumrek-install.lock"), "left behind");
  auto after_leftover = take_lock(c);
  ASSERT_TRUE(after_leftover) << after_leftover.error().text;
  // The empty content shows that the taker has a new file under the name and did not just open the
  // one with "left behind" in it.
  EXPECT_EQ(get(c.host(".zumrek-install.lock")), "");

  // A live holder in another process keeps it.
  ASSERT_TRUE(after_leftover->close());
  // Two pipes fix the order: the child reports its outcome through the first, then waits on the
  // second. That keeps it alive and holding the lock while the parent tries.
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid = ::fork();
  if (pid == 0) {
    auto h = take_lock(c);
    char ok = h ? 'y' : 'n';
    (void)!::write(to_parent[1], &ok, 1);
    (void)!::read(to_child[0], &ok, 1);
    _exit(0);
  }
  char got = 0;
  // Waits until the child has answered; without this the parent could try before the lock is
  // taken.
  ASSERT_EQ(::read(to_parent[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  EXPECT_EQ(code_of(take_lock(c)), ERROR_FILE_EXISTS);
  (void)!::write(to_child[1], &got, 1);
  ::waitpid(pid, &status, 0);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);

  // A link in the lock's place is never replaced.
  fs::remove(c.host(".zumrek-install.lock"));
  // The child ended by _exit without closing its handle, so its lock file was still there and had
  // to be removed before a link could take the name.
  put(c.host("elsewhere"), "");
  fs::create_symlink(c.host("elsewhere"), c.host(".zumrek-install.lock"));
  // A plain file that nobody holds would be replaced, as above. Here the name is a link to such a
  // file, and the link itself decides.
  EXPECT_EQ(code_of(take_lock(c)), ERROR_FILE_EXISTS);
  EXPECT_TRUE(fs::is_symlink(c.host(".zumrek-install.lock")));
}

TEST_F(File, AnAbandonedLockIsToldFromALiveOne) {
  const std::string lock = c.win(".zumrek-install.lock");
  EXPECT_FALSE(is_abandoned_lock(lock));  // nothing there
  {
    auto held = take_lock(c);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_FALSE(is_abandoned_lock(lock));  // held by this process, through another handle
  }
  EXPECT_FALSE(fs::exists(c.host(".zumrek-install.lock")));

  // Held by a live process, then left by it when it ends without closing the handle: the file
  // stays, its lock goes with the process.
  {
    // The callback runs in the other process and passes its outcome to ready. The handle is a
    // local of the callback, so the lock is held for as long as ready has not returned.
    testkit::HoldingChild holder([this](const testkit::HoldingChild::Ready& ready) {
      auto h = take_lock(c);
      ready(h.has_value());
    });
    ASSERT_TRUE(holder.holds());
    EXPECT_FALSE(is_abandoned_lock(lock));
  }
  ASSERT_TRUE(fs::exists(c.host(".zumrek-install.lock")));
  EXPECT_TRUE(is_abandoned_lock(lock));
  // Telling it changes nothing: the file stays until a taker replaces it.
  EXPECT_TRUE(fs::exists(c.host(".zumrek-install.lock")));
  auto taken = take_lock(c);
  ASSERT_TRUE(taken) << taken.error().text;
  // The same name now belongs to a live holder again, so the answer must follow the lock and not
  // the mere presence of the file.
  EXPECT_FALSE(is_abandoned_lock(lock));
  ASSERT_TRUE(taken->close());

  // A plain file of that name nobody holds is abandoned too; no other kind of entry is.
  put(c.host(".zumrek-install.lock"), "left behind");
  EXPECT_TRUE(is_abandoned_lock(lock));
  fs::remove(c.host(".zumrek-install.lock"));
  fs::create_directory(c.host(".zumrek-install.lock"));
  EXPECT_FALSE(is_abandoned_lock(lock));
  fs::remove(c.host(".zumrek-install.lock"));
  put(c.host("target"), "");
  fs::create_symlink(c.host("target"), c.host(".zumrek-install.lock"));
  // The target is a plain file that nobody holds, yet the answer is no: the entry itself is judged
  // and the link is not followed.
  EXPECT_FALSE(is_abandoned_lock(lock));
  fs::remove(c.host(".zumrek-install.lock"));
  ASSERT_EQ(::mkfifo(c.host(".zumrek-install.lock").c_str(), 0666), 0);
  // The check also has to return here: an ordinary open of a FIFO for reading waits for a writer,
  // and this one has none.
  EXPECT_FALSE(is_abandoned_lock(lock));
}

TEST_F(File, HeldFolderCannotBeRedirectedBySwappingAnAncestor) {
  fs::create_directories(c.host("A/B"));
  fs::create_directories(c.host("decoy/B"));
  auto dir = create_file(c.win(R"(A\B)"), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_TRUE(dir);
  // hold() takes over the open handle and ties it to this path. From here on, paths below A\B
  // start from the folder that was opened, not from a new walk through the host's names.
  auto held = HeldDirectory::hold(c.win(R"(A\B)"), std::move(*dir));
  ASSERT_TRUE(held) << held.error().text;

  // The ancestor is moved away and a link to a decoy put in its place.
  fs::rename(c.host("A"), c.host("A-moved"));
  fs::create_directory_symlink(c.host("decoy"), c.host("A"));

  // Walking the names now would go through the link and reach decoy/B. The file has to land in
  // A-moved/B, where the held folder really is.
  auto f = create_file(c.win(R"(A\B\file)"), GENERIC_WRITE, 0, CREATE_NEW, 0);
  ASSERT_TRUE(f) << f.error().text;
  ASSERT_TRUE(write_file(*f, bytes("safe")));
  EXPECT_EQ(get(c.host("A-moved/B/file")), "safe");
  EXPECT_FALSE(fs::exists(c.host("decoy/B/file")));
  // Both the old and the new name are resolved through the held folder; otherwise the file would
  // be looked for in the decoy.
  ASSERT_TRUE(move_file(c.win(R"(A\B\file)"), c.win(R"(A\B\renamed)"), 0));
  EXPECT_TRUE(fs::exists(c.host("A-moved/B/renamed")));
  EXPECT_TRUE(create_directory(c.win(R"(A\B\sub)")));
  EXPECT_TRUE(fs::is_directory(c.host("A-moved/B/sub")));
  // The held folder itself cannot be renamed or removed through the layer.
  EXPECT_EQ(code_of(move_file(c.win(R"(A\B)"), c.win(R"(A\C)"), 0)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(code_of(remove_directory(c.win(R"(A\B)"))), ERROR_ACCESS_DENIED);

  // A link below the held folder is not followed either.
  fs::create_directory_symlink(c.host("decoy"), c.host("A-moved/B/sublink"));
  // Everything below the held folder is walked without following links, so a link on the way is an
  // error with a code of its own and nothing is created behind it.
  EXPECT_EQ(code_of(create_file(c.win(R"(A\B\sublink\B\x)"), GENERIC_WRITE, 0, CREATE_NEW, 0)),
            ERROR_CANT_RESOLVE_FILENAME);

  // Once released, the path means what the host says again.
  held->release();
  // A is still the link to the decoy, so without the hold the same path now leads to decoy/B.
  ASSERT_TRUE(create_file(c.win(R"(A\B\later)"), GENERIC_WRITE, 0, CREATE_NEW, 0));
  EXPECT_TRUE(fs::exists(c.host("decoy/B/later")));
}

}  // namespace
}  // namespace zumrek::os
