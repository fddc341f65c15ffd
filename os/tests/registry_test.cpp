/*
 * Drives the registry calls against a store on disk and checks their results by Windows error
 * code. The fixture points ZUMREK_OS_STATE at a fresh temporary folder for each test, so a test
 * starts without keys and must create what it reads. Handles come from reg_create_key or
 * reg_open_key and carry the access rights and the view that later calls are judged by; create,
 * read and code_of wrap the calls so that a test can compare plain values. The last two tests
 * differ: one finds the store through XDG_DATA_HOME, and one has two forked processes write to the
 * same store.
 */
#include "zumrek/os/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/utf16.h"

namespace zumrek::os {
namespace {

using Bytes = std::vector<std::uint8_t>;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZUMREK_OS_STATE", (state_.path() / "state").c_str(), 1); }
  void TearDown() override { ::unsetenv("ZUMREK_OS_STATE"); }

  // Records a failure without stopping the test and then hands back an empty RegKey; a read
  // through that key fails with ERROR_INVALID_HANDLE, so a broken create can show up more than
  // once.
  static RegKey create(KeyRef parent, std::string_view path, std::uint32_t access = KEY_READ | KEY_WRITE) {
    auto made = reg_create_key(parent, path, REG_OPTION_NON_VOLATILE, access);
    EXPECT_TRUE(made) << (made ? "" : made.error().text);
    return made ? std::move(made->key) : RegKey();
  }

  // Success becomes ERROR_SUCCESS, so one EXPECT_EQ catches both a wrong code and a call that
  // should have failed but did not.
  static std::uint32_t code_of(const SysResult<void>& r) { return r ? ERROR_SUCCESS : r.error().code; }
  template <class T>
  static std::uint32_t code_of(const SysResult<T>& r) {
    return r ? ERROR_SUCCESS : r.error().code;
  }

  // The whole value: type and bytes.
  static std::pair<std::uint32_t, Bytes> read(const RegKey& key, std::string_view name) {
    RegData info;
    // An empty buffer asks for type and size and succeeds, unlike a buffer that is merely too
    // short, which gives ERROR_MORE_DATA. The second call then fills a buffer of exactly that
    // size.
    auto size = reg_query_value(key, name, {}, info);
    EXPECT_TRUE(size) << (size ? "" : size.error().text);
    Bytes data(info.size);
    auto r = reg_query_value(key, name, data, info);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    data.resize(info.size);
    return {info.type, data};
  }

  testkit::TempDir state_;
};

TEST_F(RegistryTest, CreateReportsNewThenExistingAndNamesIgnoreCaseButKeepSpelling) {
  auto first =
      reg_create_key(HKEY_CURRENT_USER, "Software\\Classes\\Zumrek", REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->disposition, REG_CREATED_NEW_KEY);
  auto again = reg_create_key(HKEY_CURRENT_USER, "SOFTWARE\\classes\\ZUMREK", REG_OPTION_NON_VOLATILE, KEY_READ);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->disposition, REG_OPENED_EXISTING_KEY);
  // Both handles name one key: a value set through one is read through the other.
  ASSERT_TRUE(reg_set_string(first->key, "URL Protocol", ""));
  // The fallback differs from the expected text, so an empty value cannot be confused with an
  // absent one.
  EXPECT_EQ(reg_get_string(again->key, "url protocol").value_or("missing"), "");

  // Non-ASCII names fold too (SQLite's NOCASE would not).
  auto cyr = create(HKEY_CURRENT_USER, "Software\\Ключ");
  EXPECT_TRUE(reg_open_key(HKEY_CURRENT_USER, "software\\КЛЮЧ", KEY_READ));
  auto parent = reg_open_key(HKEY_CURRENT_USER, "Software", KEY_READ);
  ASSERT_TRUE(parent);
  // Direct children count: Classes and Ключ make 2, while Zumrek lies one level down.
  EXPECT_EQ(reg_query_info_key(*parent)->subkeys, 2u);

  // Spelling of a value name is kept when it is set again in another case.
  ASSERT_TRUE(reg_set_string(cyr, "Имя", "1"));
  ASSERT_TRUE(reg_set_string(cyr, "ИМЯ", "2"));
  // Names that differ in case are one value, so the second set replaced the data of the first.
  EXPECT_EQ(reg_query_info_key(cyr)->values, 1u);
  EXPECT_EQ(reg_get_string(cyr, "имя").value_or(""), "2");
}

TEST_F(RegistryTest, CreateMakesEveryMissingKeyAndOpenFindsNothingMissing) {
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "A", KEY_READ)), ERROR_FILE_NOT_FOUND);
  auto deep = reg_create_key(HKEY_CURRENT_USER, "A\\B\\C", REG_OPTION_NON_VOLATILE, KEY_READ);
  ASSERT_TRUE(deep);
  // The disposition speaks of the last key of the path; here A, A\B and A\B\C are all new.
  EXPECT_EQ(deep->disposition, REG_CREATED_NEW_KEY);
  for (const char* path : {"A", "A\\B", "a\\b\\c"})
    EXPECT_TRUE(reg_open_key(HKEY_CURRENT_USER, path, KEY_READ)) << path;
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "A\\X\\C", KEY_READ)), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "A\\B\\C\\D", KEY_READ)), ERROR_FILE_NOT_FOUND);

  // A path relative to an open key, and the empty path for the key itself.
  auto a = reg_open_key(HKEY_CURRENT_USER, "A", KEY_READ);
  ASSERT_TRUE(a);
  EXPECT_TRUE(reg_open_key(*a, "B\\C", KEY_READ));
  // Creating the empty path opens the handle's own key, so nothing new is made.
  auto self = reg_create_key(*a, "", REG_OPTION_NON_VOLATILE, KEY_READ);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryTest, ValuesAreTypedBlobsQueriedWithMoreData) {
  RegKey key = create(HKEY_CURRENT_USER, "Software\\Values");
  // The empty name is the key's default value, stored and counted like the named ones.
  ASSERT_TRUE(reg_set_string(key, "", "URL:ZUMREK Protocol"));
  const auto [type, data] = read(key, "");
  EXPECT_EQ(type, REG_SZ);
  // UTF-16LE with its terminating NUL, as Windows stores it.
  auto expected = utf8_to_utf16le("URL:ZUMREK Protocol");
  ASSERT_TRUE(expected);
  // 19 characters make 38 bytes, and the NUL brings the value to 40; the short buffer below is
  // therefore 39.
  expected->insert(expected->end(), {0, 0});
  EXPECT_EQ(data, *expected);

  // A short buffer: more data, with the size and type needed.
  Bytes small(data.size() - 1);
  RegData info;
  auto short_read = reg_query_value(key, "", small, info);
  EXPECT_EQ(code_of(short_read), ERROR_MORE_DATA);
  EXPECT_EQ(info.size, data.size());
  EXPECT_EQ(info.type, REG_SZ);

  // Bytes are stored as given, whatever the type means: these four would read as 0x01020304 on a
  // little-endian machine.
  const Bytes dword_bytes{4, 3, 2, 1};
  // The strings a and b, each ended by a NUL, and one more NUL that ends the list: ten bytes.
  const Bytes multi{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::uint32_t type;
    Bytes data;
  } cases[] = {
      {"Dword", REG_DWORD, dword_bytes}, {"Binary", REG_BINARY, {0, 0xFF, 0x10}},
      {"Empty", REG_BINARY, {}},         {"Multi", REG_MULTI_SZ, multi},
      {"Odd type", 0x1234, {7}},
  };
  // The cases include an empty value, zero bytes inside data and a type number without a name; set
  // and query must carry them through unchanged.
  for (const Case& c : cases) {
    ASSERT_TRUE(reg_set_value(key, c.name, c.type, c.data)) << c.name;
    const auto [t, d] = read(key, c.name);
    EXPECT_EQ(t, c.type) << c.name;
    EXPECT_EQ(d, c.data) << c.name;
  }
  // Replacing a value changes its type and data.
  ASSERT_TRUE(reg_set_value(key, "dword", REG_BINARY, Bytes{9}));
  EXPECT_EQ(read(key, "Dword"), (std::pair<std::uint32_t, Bytes>{REG_BINARY, {9}}));

  EXPECT_EQ(code_of(reg_query_value(key, "absent", {}, info)), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(reg_delete_value(key, "BINARY"));
  EXPECT_EQ(code_of(reg_query_value(key, "Binary", {}, info)), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(code_of(reg_delete_value(key, "Binary")), ERROR_FILE_NOT_FOUND);
  // The default value and five cases make 6; deleting Binary leaves 5, and setting dword again
  // added none.
  EXPECT_EQ(reg_query_info_key(key)->values, 5u);
}

TEST_F(RegistryTest, TextValuesThroughGetString) {
  RegKey key = create(HKEY_CURRENT_USER, "Software\\Text");
  const std::string long_text(3000, 'x');  // more than the first buffer of 2048 bytes
  ASSERT_TRUE(reg_set_string(key, "Long", long_text));
  // 3000 characters and the NUL take 6002 bytes, so the first buffer cannot hold them and the read
  // must go on with a larger one.
  EXPECT_EQ(reg_get_string(key, "Long").value_or(""), long_text);
  ASSERT_TRUE(reg_set_string(key, "Expand", "%TEMP%\\x", REG_EXPAND_SZ));
  EXPECT_EQ(reg_get_string(key, "Expand").value_or(""), "%TEMP%\\x");  // never expanded
  // Trailing NULs go, whatever their number; a value without any is read as well.
  ASSERT_TRUE(reg_set_value(key, "Nuls", REG_SZ, Bytes{'C', 0, ':', 0, 0, 0, 0, 0}));
  // The eight bytes hold C, a colon and two NULs; both NULs are cut.
  EXPECT_EQ(reg_get_string(key, "Nuls").value_or(""), "C:");
  ASSERT_TRUE(reg_set_value(key, "Bare", REG_SZ, Bytes{'C', 0}));
  EXPECT_EQ(reg_get_string(key, "Bare").value_or(""), "C");
  ASSERT_TRUE(reg_set_string(key, "Кириллица", "Путь"));
  EXPECT_EQ(reg_get_string(key, "кириллица").value_or(""), "Путь");

  // Three bytes cannot be whole UTF-16 units, and 0xD800 is a high surrogate with no low one after
  // it. A wrong type is told apart from wrong text by its own code.
  struct Bad {
    const char* name;
    std::uint32_t type;
    Bytes data;
    std::uint32_t code;
  } bad[] = {
      {"Dword", REG_DWORD, {1, 0, 0, 0}, ERROR_UNSUPPORTED_TYPE},
      {"Odd", REG_SZ, {'C', 0, ':'}, ERROR_NO_UNICODE_TRANSLATION},
      {"Lone surrogate", REG_SZ, {0x00, 0xD8, 0, 0}, ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const Bad& b : bad) {
    // Writing takes malformed text without complaint; the check comes when the value is read as a
    // string.
    ASSERT_TRUE(reg_set_value(key, b.name, b.type, b.data));
    EXPECT_EQ(code_of(reg_get_string(key, b.name)), b.code) << b.name;
  }
  EXPECT_EQ(code_of(reg_get_string(key, "absent")), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AccessRightsOfAHandleAreChecked) {
  create(HKEY_CURRENT_USER, "Software\\Rights");
  auto reader = reg_open_key(HKEY_CURRENT_USER, "Software\\Rights", KEY_READ);
  auto writer = reg_open_key(HKEY_CURRENT_USER, "Software\\Rights", KEY_SET_VALUE);
  ASSERT_TRUE(reader && writer);
  // Rights are those asked for when the handle was opened: the same key refuses a write through
  // reader and takes it through writer.
  EXPECT_EQ(code_of(reg_set_string(*reader, "x", "1")), ERROR_ACCESS_DENIED);
  // The value does not exist yet, so the rights are judged before the lookup; otherwise the code
  // would be ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(code_of(reg_delete_value(*reader, "x")), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(reg_set_string(*writer, "x", "1"));
  RegData info;
  // Even a size query is a read and needs more than KEY_SET_VALUE.
  EXPECT_EQ(code_of(reg_query_value(*writer, "x", {}, info)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(code_of(reg_query_info_key(*writer)), ERROR_ACCESS_DENIED);
  // Making a subkey needs KEY_CREATE_SUB_KEY (KEY_WRITE has it, KEY_READ does not) ...
  EXPECT_EQ(code_of(reg_create_key(*reader, "Sub", REG_OPTION_NON_VOLATILE, KEY_READ)), ERROR_ACCESS_DENIED);
  // The refused create must not have left the key behind.
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "Software\\Rights\\Sub", KEY_READ)), ERROR_FILE_NOT_FOUND);
  // ... but opening an existing one through it does not.
  create(HKEY_CURRENT_USER, "Software\\Rights\\Sub");
  auto opened = reg_create_key(*reader, "Sub", REG_OPTION_NON_VOLATILE, KEY_READ);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->disposition, REG_OPENED_EXISTING_KEY);
  // Generic rights map onto the key rights.
  auto generic = reg_open_key(HKEY_CURRENT_USER, "Software\\Rights", 0x80000000u | 0x40000000u);
  ASSERT_TRUE(generic);
  EXPECT_EQ(reg_get_string(*generic, "x").value_or(""), "1");

  // Unknown bits and contradictory view flags are invalid parameters, whereas the volatile and
  // link options are known but not supported, which is a different code.
  struct Invalid {
    std::uint32_t access;
    std::uint32_t options;
    std::uint32_t code;
  } invalid[] = {
      {KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, REG_OPTION_NON_VOLATILE, ERROR_INVALID_PARAMETER},
      {KEY_READ | 0x400, REG_OPTION_NON_VOLATILE, ERROR_INVALID_PARAMETER},
      {KEY_READ, REG_OPTION_VOLATILE, ERROR_NOT_SUPPORTED},
      {KEY_READ, REG_OPTION_CREATE_LINK, ERROR_NOT_SUPPORTED},
      {KEY_READ, 0x100, ERROR_INVALID_PARAMETER},
  };
  for (const Invalid& c : invalid)
    EXPECT_EQ(code_of(reg_create_key(HKEY_CURRENT_USER, "Software\\Other", c.options, c.access)), c.code)
        << std::hex << c.access << " " << c.options;
  // Checks that none of the refused creates made the key on its way to the error.
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "Software\\Other", KEY_READ)), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, LocalMachineViewsAreKeptApart) {
  const char* path = "SOFTWARE\\Rockstar Games\\Grand Theft Auto V";
  // This handle is opened for writing alone, so the reads below go through handles opened with
  // KEY_READ.
  RegKey k64 = create(HKEY_LOCAL_MACHINE, path, KEY_WRITE | KEY_WOW64_64KEY);
  ASSERT_TRUE(reg_set_string(k64, "InstallFolder", "C:\\Games\\64"));
  EXPECT_EQ(code_of(reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WOW64_32KEY)), ERROR_FILE_NOT_FOUND);
  // No flag is the 64-bit view of a 64-bit program.
  auto plain = reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ);
  ASSERT_TRUE(plain);
  EXPECT_EQ(reg_get_string(*plain, "InstallFolder").value_or(""), "C:\\Games\\64");

  RegKey k32 = create(HKEY_LOCAL_MACHINE, path, KEY_WRITE | KEY_WOW64_32KEY);
  ASSERT_TRUE(reg_set_string(k32, "InstallFolder", "C:\\Games\\32"));
  auto r32 = reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WOW64_32KEY);
  ASSERT_TRUE(r32);
  EXPECT_EQ(reg_get_string(*r32, "InstallFolder").value_or(""), "C:\\Games\\32");
  // The 32-bit write must not reach the 64-bit key: plain was opened before it and still reads its
  // own folder.
  EXPECT_EQ(reg_get_string(*plain, "InstallFolder").value_or(""), "C:\\Games\\64");
  // A key opened in a view keeps it for paths below it.
  auto sub32 = reg_open_key(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ | KEY_WOW64_32KEY);
  ASSERT_TRUE(sub32);
  // The 64-bit flag asked for here loses against the view of sub32, so the 32-bit folder is
  // expected.
  auto below = reg_open_key(*sub32, "Rockstar Games\\Grand Theft Auto V", KEY_READ | KEY_WOW64_64KEY);
  ASSERT_TRUE(below);
  EXPECT_EQ(reg_get_string(*below, "InstallFolder").value_or(""), "C:\\Games\\32");

  // HKEY_CURRENT_USER has one tree whatever the flag; and it is not HKEY_LOCAL_MACHINE.
  create(HKEY_CURRENT_USER, "Software\\Shared", KEY_WRITE | KEY_WOW64_32KEY);
  EXPECT_TRUE(reg_open_key(HKEY_CURRENT_USER, "Software\\Shared", KEY_READ | KEY_WOW64_64KEY));
  // The same path exists under HKEY_LOCAL_MACHINE in both views at this point, so finding it here
  // would mean that the two roots share a tree.
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, path, KEY_READ)), ERROR_FILE_NOT_FOUND);

  // Deleting in one view leaves the other.
  ASSERT_TRUE(reg_delete_key(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
  EXPECT_EQ(code_of(reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WOW64_32KEY)), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WOW64_64KEY));
}

TEST_F(RegistryTest, DeleteKeyRemovesOnlyALeafAndOldHandlesSeeItGone) {
  RegKey leaf = create(HKEY_CURRENT_USER, "Software\\Del\\Leaf");
  ASSERT_TRUE(reg_set_string(leaf, "", "x"));
  // Del still holds Leaf, and a key with subkeys is refused rather than deleted with its contents.
  EXPECT_EQ(code_of(reg_delete_key(HKEY_CURRENT_USER, "Software\\Del", 0)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(code_of(reg_delete_key(HKEY_CURRENT_USER, "Software\\Del\\Absent", 0)), ERROR_FILE_NOT_FOUND);
  // An empty path names the handle's own key, which this call does not delete. The last argument
  // takes a view flag or 0, so KEY_READ is invalid as well.
  EXPECT_EQ(code_of(reg_delete_key(HKEY_CURRENT_USER, "", 0)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(code_of(reg_delete_key(HKEY_CURRENT_USER, "Software\\Del\\Leaf", KEY_READ)), ERROR_INVALID_PARAMETER);

  ASSERT_TRUE(reg_delete_key(HKEY_CURRENT_USER, "software\\del\\LEAF", 0));
  EXPECT_EQ(code_of(reg_open_key(HKEY_CURRENT_USER, "Software\\Del\\Leaf", KEY_READ)), ERROR_FILE_NOT_FOUND);
  // The handle outlives its key, and the code says deleted rather than not found, so a caller can
  // tell a dead handle from a missing value.
  EXPECT_EQ(code_of(reg_get_string(leaf, "")), ERROR_KEY_DELETED);
  EXPECT_EQ(code_of(reg_set_string(leaf, "", "y")), ERROR_KEY_DELETED);
  EXPECT_EQ(code_of(reg_open_key(leaf, "", KEY_READ)), ERROR_KEY_DELETED);

  // A key made again under the same name is a new key: the old handle stays dead, and the
  // values of the old key are gone.
  RegKey again = create(HKEY_CURRENT_USER, "Software\\Del\\Leaf");
  EXPECT_EQ(code_of(reg_get_string(leaf, "")), ERROR_KEY_DELETED);
  // Here ERROR_FILE_NOT_FOUND means a live key without the value, though the old key of that name
  // held one.
  EXPECT_EQ(code_of(reg_get_string(again, "")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_query_info_key(again)->values, 0u);

  RegKey closed;
  EXPECT_EQ(code_of(reg_get_string(closed, "")), ERROR_INVALID_HANDLE);
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(RegistryTest, FaultSeamFailsTheChosenOpenOrWriteAndChangesNothing) {
  namespace fault = os::fault;
  RegKey key = create(HKEY_CURRENT_USER, "Software\\Seam");
  // The plan is made after the key, so creating Software\Seam does not use up a number.
  fault::Plan plan;
  // Each changing call counts once as a write; a text value is one write.
  plan.fail(fault::Call::RegistryWrite, 2, ERROR_ACCESS_DENIED);
  plan.fail(fault::Call::RegistryWrite, 4, ERROR_DISK_FULL);
  plan.fail(fault::Call::RegistryOpen, 1, ERROR_BADDB);
  EXPECT_TRUE(reg_set_string(key, "a", "1"));
  EXPECT_EQ(code_of(reg_set_string(key, "b", "2")), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(reg_create_key(key, "Sub", REG_OPTION_NON_VOLATILE, KEY_READ));
  EXPECT_EQ(code_of(reg_delete_value(key, "a")), ERROR_DISK_FULL);
  // Creating Sub counted as a write, so this is the first open.
  EXPECT_EQ(code_of(reg_open_key(key, "Sub", KEY_READ)), ERROR_BADDB);
  EXPECT_TRUE(reg_open_key(key, "Sub", KEY_READ));
  EXPECT_TRUE(reg_delete_key(key, "Sub", 0));
  // The writes in order: set a, set b (2, denied), create Sub, delete a (4, disk full), delete
  // Sub. Failed calls count too, which makes 5.
  EXPECT_EQ(plan.calls(fault::Call::RegistryWrite), 5);
  EXPECT_EQ(plan.calls(fault::Call::RegistryOpen), 2);
  // Reads are not counted, and a failed call wrote nothing.
  EXPECT_EQ(reg_get_string(key, "a").value_or(""), "1");
  EXPECT_EQ(code_of(reg_get_string(key, "b")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(plan.calls(fault::Call::RegistryOpen), 2);
}
#endif

TEST_F(RegistryTest, NamesAreCheckedAndNeverTakenAsSql) {
  // In order: a leading, a doubled and a trailing backslash, a name one character over the limit
  // of 255, a byte that is not UTF-8, and an embedded NUL, which needs the explicit length 3 to
  // survive.
  for (const std::string& path : {std::string("\\Software"), std::string("Software\\\\X"), std::string("Software\\"),
                                  std::string(256, 'k'), std::string("bad\xFF"), std::string("a\0b", 3)})
    EXPECT_EQ(code_of(reg_create_key(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, KEY_READ)),
              ERROR_INVALID_PARAMETER)
        << path;
  EXPECT_TRUE(reg_create_key(HKEY_CURRENT_USER, std::string(255, 'k'), REG_OPTION_NON_VOLATILE, KEY_READ));

  const std::string hostile = "x'); DROP TABLE reg_keys; --";
  RegKey key = create(HKEY_CURRENT_USER, "Software\\" + hostile);
  ASSERT_TRUE(reg_set_string(key, hostile + "%_", "v"));
  // Were the stored name used as a LIKE pattern, its final _ would match the a; the lookup has to
  // compare names as plain text.
  EXPECT_EQ(code_of(reg_get_string(key, hostile + "%a")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_get_string(key, hostile + "%_").value_or(""), "v");
  EXPECT_TRUE(reg_open_key(HKEY_CURRENT_USER, "Software\\" + hostile, KEY_READ));
}

// Stands outside the fixture because ZUMREK_OS_STATE must be unset here.
TEST(RegistryStateFolder, FollowsXdgDataHomeWithoutZumrekOsState) {
  testkit::TempDir dir;
  ::unsetenv("ZUMREK_OS_STATE");
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  // XDG_DATA_HOME has to be set during this call. The result is checked after it is unset, so a
  // failed assertion cannot leave it set for later tests.
  auto made = reg_create_key(HKEY_CURRENT_USER, "Software\\Here", REG_OPTION_NON_VOLATILE, KEY_WRITE);
  ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "data" / "zumrek-os" / "registry.sqlite3"));
}

// Two processes write the same keys at once: every call succeeds (the busy timeout waits), and
// what is left is what the writes make together.
TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
  constexpr int kRounds = 150;
  // The pipe is a starting gate: both children block in read until the last write end is closed,
  // so that their loops can overlap.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int who = 0; who < 2; ++who) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // End of file, a result of 0, is the signal. The child closes its own copy of the write end
      // first, since that copy would keep the pipe open and the read would wait for ever.
      if (::read(go[0], &c, 1) != 0) ::_exit(3);  // wait for the start (the pipe closing)
      // Failed assertions in a child would stay in its own memory, so failures are counted and
      // passed on by exit status. _exit skips the fixture's teardown and destructors, which are
      // the parent's to run.
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        auto key =
            reg_create_key(HKEY_CURRENT_USER, "Software\\Race\\Shared", REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
        if (!key) {
          ++failures;
          continue;
        }
        // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
        // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        const std::string mine = "p" + std::to_string(who) + "_" + std::to_string(i);
#pragma GCC diagnostic pop
        // A name such as p0_7 belongs to one process and one round; Last is the one value that
        // both overwrite.
        if (!reg_set_string(key->key, mine, mine)) ++failures;
        if (!reg_set_string(key->key, "Last", mine)) ++failures;
        auto own =
            reg_create_key(HKEY_CURRENT_USER, "Software\\Race\\P" + std::to_string(who) + "\\" + std::to_string(i),
                           REG_OPTION_NON_VOLATILE, KEY_WRITE);
        // No other round uses this path, so finding the key already there is a failure.
        if (!own || own->disposition != REG_CREATED_NEW_KEY) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  // Both children must have ended before the totals are read; a crash shows as a status that is
  // not a normal exit.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  auto shared = reg_open_key(HKEY_CURRENT_USER, "Software\\Race\\Shared", KEY_READ);
  ASSERT_TRUE(shared);
  // Two processes with 150 values each and the shared Last give 301; a lost write would lower the
  // count.
  EXPECT_EQ(reg_query_info_key(*shared)->values, 2u * kRounds + 1);
  const std::string last = reg_get_string(*shared, "Last").value_or("");
  // Each child writes Last in rising order, so whichever wrote it last did so in round 149.
  EXPECT_TRUE(last == "p0_" + std::to_string(kRounds - 1) || last == "p1_" + std::to_string(kRounds - 1)) << last;
  for (int who = 0; who < 2; ++who) {
    auto mine = reg_open_key(HKEY_CURRENT_USER, "Software\\Race\\P" + std::to_string(who), KEY_READ);
    ASSERT_TRUE(mine);
    EXPECT_EQ(reg_query_info_key(*mine)->subkeys, static_cast<std::uint32_t>(kRounds));
  }
}

}  // namespace
}  // namespace zumrek::os
