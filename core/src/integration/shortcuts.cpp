#include "zumrek/core/integration/shortcuts.h"

#include <array>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "integration/protocol.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/os/path.h"
#include "zumrek/os/shell_link.h"

namespace zumrek {

namespace {

constexpr std::string_view kOtherShortcut = "В меню «Пуск» уже есть другой ярлык ZUMREK. Он оставлен без изменений.";
constexpr std::string_view kNotInstalled = "Лаунчер не установлен.";
constexpr std::string_view kNoParent = "Нет родительской папки.";
constexpr std::string_view kShellFailed = "Ошибка работы с меню «Пуск».";

std::unexpected<Error> other_shortcut() { return fail(std::string(kOtherShortcut)); }

// What the path names once links are followed; attributes only, so nothing is read or blocked on.
os::SysResult<os::FileInformation> followed_information(std::string_view path) {
  const os::Handle h = ZUMREK_TRY(os::create_file(path, os::FILE_READ_ATTRIBUTES,
                                                  os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE,
                                                  os::OPEN_EXISTING, os::FILE_FLAG_BACKUP_SEMANTICS));
  return os::file_information(h);
}

bool is_regular_file(std::string_view path) {
  auto info = followed_information(path);
  return info && !(info->attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT));
}

// Reads the file to its end, refusing one that has grown past the shortcut bound meanwhile.
Result<std::vector<std::uint8_t>> read_shortcut_bytes(const os::Handle& handle, std::uint64_t size) {
  // One byte more than the size, to see a file that grew.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxShortcutSize) return other_shortcut();
      bytes.resize(kMaxShortcutSize + 1);
    }
    const std::size_t n = ZUMREK_TRY_SYS(os::read_file(handle, std::span(bytes).subspan(filled)));
    if (n == 0) break;
    filled += n;
  }
  if (filled > kMaxShortcutSize) return other_shortcut();
  bytes.resize(filled);
  return bytes;
}

// A folder of our own in the system's temporary folder, removed with what it holds when it goes.
class TempFolder {
 public:
  static Result<TempFolder> create() {
    const std::string temp = ZUMREK_TRY_SYS(os::known_folder_path(os::KnownFolder::Temp));
    constexpr int kAttempts = 8;
    os::SysError last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string path = os::path_join(temp, temp_file_name());
      auto made = os::create_directory(path);
      if (made) return TempFolder(std::move(path));
      last = made.error();
      if (last.code != os::ERROR_ALREADY_EXISTS && last.code != os::ERROR_FILE_EXISTS) break;
    }
    return fail(std::move(last));
  }

  TempFolder(TempFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), files_(std::exchange(other.files_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    for (const std::string& file : files_) (void)os::delete_file(file);
    (void)os::remove_directory(path_);
  }

  // The path of a file in the folder, deleted with it.
  std::string file(std::string_view name) {
    files_.push_back(os::path_join(path_, name));
    return files_.back();
  }

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
  std::vector<std::string> files_;
};

Result<void> write_new_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  os::Handle h =
      ZUMREK_TRY_SYS(os::create_file(path, os::GENERIC_WRITE, 0, os::CREATE_NEW, os::FILE_FLAG_OPEN_REPARSE_POINT));
  ZUMREK_TRY_SYS(os::write_file(h, bytes));
  ZUMREK_TRY_SYS(h.close());
  return {};
}

Result<void> copy_into(std::string_view from, const os::Handle& to) {
  const os::Handle source =
      ZUMREK_TRY_SYS(os::create_file(from, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0));
  std::array<std::uint8_t, 16384> buffer;
  while (true) {
    const std::size_t n = ZUMREK_TRY_SYS(os::read_file(source, buffer));
    if (n == 0) return {};
    ZUMREK_TRY_SYS(os::write_file(to, std::span(buffer).first(n)));
  }
}

}  // namespace

Result<void> create_shortcut_and_protocol(std::string_view exe) {
  auto registered = register_url_protocol(exe);
  auto shortcut = run_on_shell_thread(&create_shortcut, exe);
  if (!registered) return registered;
  return shortcut;
}

Result<void> remove_shortcut_and_protocol(std::string_view exe) {
  // The shortcut and the protocol stay while a launcher is at that path.
  auto present = followed_information(exe);
  if (present) return {};
  if (!is_not_found(present.error())) return fail(present.error());
  auto unregistered = unregister_url_protocol(exe);
  auto shortcut = run_on_shell_thread(&remove_shortcut, exe);
  if (!unregistered) return unregistered;
  return shortcut;
}

Result<void> run_on_shell_thread(ShellOperation operation, std::string_view exe) {
  // Made before the thread starts, so that the thread itself allocates nothing it could fail on.
  Result<void> result = fail(std::string(kShellFailed));
  auto body = [&]() noexcept {
    // On Windows this thread enters a COM apartment (CoInitializeEx ... CoUninitialize) for the
    // shell link object. COM initialisation has no POSIX counterpart: the link here is our own
    // object (os/shell_link.h), so there is nothing to initialise or release.
    try {
      auto programs = programs_folder();
      Result<void> r =
          programs ? operation(*programs, exe) : Result<void>(std::unexpected(std::move(programs.error())));
      result = std::move(r);
    } catch (...) {
      // An abnormal end: the Start-menu error made above stays the result.
    }
  };
  try {
    std::thread worker(body);
    worker.join();
  } catch (const std::system_error& e) {
    return fail(os::sys_error_from_errno(e.code().value(), "start the shell thread"));
  }
  return result;
}

Result<std::string> programs_folder() { return ZUMREK_TRY_SYS(os::known_folder_path(os::KnownFolder::Programs)); }

Result<std::optional<os::Handle>> inspect_shortcut(std::string_view shortcut, std::string_view exe, bool for_removal) {
  auto opened = os::create_file(shortcut, os::GENERIC_READ | (for_removal ? os::DELETE : 0u), os::FILE_SHARE_READ,
                                os::OPEN_EXISTING, os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!opened) {
    if (is_not_found(opened.error())) return std::optional<os::Handle>();
    return fail(opened.error());
  }
  const os::FileInformation info = ZUMREK_TRY_SYS(os::file_information(*opened));
  if (info.attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) return other_shortcut();
  if (info.size == 0 || info.size > kMaxShortcutSize) return other_shortcut();
  const std::vector<std::uint8_t> bytes = ZUMREK_TRY(read_shortcut_bytes(*opened, info.size));

  auto link = os::ShellLink::load(bytes);
  if (!link) return fail(std::string(kOtherShortcut), link.error());
  const bool described =
      link->description() == kShortcutDescription || (!for_removal && link->description() == kOlderShortcutDescription);
  if (!described) return other_shortcut();
  if (!ascii_equal_ignoring_case(link->raw_path(), exe)) return other_shortcut();
  if (!link->arguments().empty()) return other_shortcut();
  return std::optional<os::Handle>(std::move(*opened));
}

Result<void> create_shortcut(std::string_view programs, std::string_view exe) {
  if (!os::path_is_absolute(exe) || !is_regular_file(exe)) return fail(std::string(kNotInstalled));
  const std::string target = os::path_join(programs, kShortcutName);
  const std::optional<os::Handle> existing = ZUMREK_TRY(inspect_shortcut(target, exe, false));
  // Our own shortcut is never rewritten, also when it is the older launcher's.
  if (existing) return {};

  TempFolder folder = ZUMREK_TRY(TempFolder::create());
  os::ShellLink link;
  ZUMREK_TRY_SYS(link.set_path(exe));
  auto parent = os::path_parent(exe);
  if (!parent) return fail(std::string(kNoParent));
  ZUMREK_TRY_SYS(link.set_working_directory(*parent));
  ZUMREK_TRY_SYS(link.set_description(kShortcutDescription));
  const std::string saved = folder.file(kShortcutName);
  ZUMREK_TRY(write_new_file(saved, link.save()));

  NewTempFile temp = ZUMREK_TRY(create_temp_file(programs));
  ZUMREK_TRY(copy_into(saved, temp.handle));
  ZUMREK_TRY_SYS(os::flush_file(temp.handle));
  ZUMREK_TRY_SYS(temp.handle.close());
  os::fault::point("create_shortcut.before_rename");
  // Without replacing: a shortcut that appeared since the inspection stays as it is.
  if (auto moved = persist(std::move(temp.path), target, false); !moved)
    return std::unexpected(std::move(moved.error().error));
  return {};
}

Result<void> remove_shortcut(std::string_view programs, std::string_view exe) {
  const std::optional<os::Handle> found =
      ZUMREK_TRY(inspect_shortcut(os::path_join(programs, kShortcutName), exe, true));
  if (!found) return {};
  ZUMREK_TRY_SYS(os::delete_by_handle(*found));
  return {};
}

}  // namespace zumrek
