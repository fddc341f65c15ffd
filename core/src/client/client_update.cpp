/*
 * Reads the small records of a client folder and removes such a folder step by step. A removal
 * goes from proof to deletion: the marker shows whose folder it is, a lock is taken, and a
 * version's files are deleted only from the list in its verified manifest. Whatever proves
 * ownership is deleted after the things it vouches for, so a run that was cut short can be
 * repeated and finds enough to go on. Missing files and folders count as done, and a folder that
 * still holds something else stays.
 */
#include "zumrek/core/client/client_update.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "client/channel_reader.h"
#include "client/client_folder.h"
#include "client/client_manifest.h"
#include "client/client_readers.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/path.h"

namespace zumrek::client_update {
namespace {

// The field is Defaulted, so this runs only when the key is present; otherwise the channel keeps
// the initial value of Current.
json::Status read_channel_field(json::Reader& in, void* record) {
  return read_client_channel(in, static_cast<Current*>(record)->channel);
}

// The order must match CurrentField, because current_field_of casts the index found here.
constexpr json::Field kCurrentFields[] = {
    {"channel", json::Presence::Defaulted, &read_channel_field},
    json::field<&Current::generation>("generation"),
    json::field<&Current::version>("version"),
    json::field<&Current::digest>("digest"),
};
constexpr json::Form kCurrentForm{"Current", json::UnknownKeys::Refuse, true, kCurrentFields};

constexpr json::Field kIdentityFields[] = {json::field<&Identity::version>("version")};
// Unknown keys are ignored so that the form can be read from a whole client manifest, of which it
// takes only the version.
constexpr json::Form kIdentityForm{"Identity", json::UnknownKeys::Ignore, true, kIdentityFields};

}  // namespace

json::Status read_current(json::Reader& in, Current& out) { return json::read_record(in, out, kCurrentForm); }

json::Status read_version_identity(json::Reader& in, Identity& out) {
  return json::read_record(in, out, kIdentityForm);
}

std::optional<CurrentField> current_field_of(std::string_view key) {
  if (auto i = json::field_index(kCurrentForm, key)) return static_cast<CurrentField>(*i);
  return std::nullopt;
}

Result<Current> parse_current(std::string_view document) {
  return json::parse_document(document, Current{}, read_current);
}

Result<Identity> parse_version_identity(std::string_view document) {
  return json::parse_document(document, Identity{}, read_version_identity);
}

// The client folders.

namespace {

constexpr const char* kFolderChanged = "Изменилась папка клиента.";
constexpr const char* kUnknownFolder = "Неизвестный формат папки клиента.";
constexpr const char* kBadClientFile = "Недопустимый файл клиента.";
constexpr const char* kOverCap = "Файл клиента превышает лимит.";
constexpr const char* kBadPointer = "Повреждена ссылка на версию клиента.";
constexpr const char* kNoVersionFolder = "Папка версии клиента не найдена.";
constexpr const char* kPointerMismatch = "Данные об установленном клиенте не совпадают с подписанным манифестом.";

std::string_view marker_of(ClientChannel channel) {
  return channel == ClientChannel::rc ? kRcClientMarker : kDevClientMarker;
}

// The file of a record's path ("/" between folders) below the version folder, and the number
// of folders between the version folder and that file.
std::pair<std::string, std::size_t> record_file(std::string_view version_folder, std::string_view path) {
  // For "bin/x64/app.exe" the loop joins three parts and counts two folders, bin and x64; a plain
  // "app.exe" gives depth 0.
  std::string file(version_folder);
  std::size_t depth = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    file = os::path_join(file, path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) return {file, depth};
    ++depth;
    start = slash + 1;
  }
}

Result<void> delete_plain_file(std::string_view path) {
  // The layer's delete takes a read-only file too.
  ZUMREK_TRY_SYS(os::delete_file(path));
  return {};
}

}  // namespace

bool is_version_folder_name(std::string_view name) {
  // Two characters of prefix and 16 more make 18. The length is tested first, so the range that
  // starts at the third character exists.
  if (name.size() != 18 || !name.starts_with("v-")) return false;
  return std::all_of(name.begin() + 2, name.end(), is_ascii_alnum);
}

Result<os::Handle> open_client_file(std::string_view path) {
  // Sharing read only: nobody writes the document while it is read.
  auto h =
      os::create_file(path, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return fail(h.error());
  // The attributes are asked of the open handle, so they belong to the very object that will be
  // read. As the open did not follow a reparse point, a link shows up here as itself.
  auto info = ZUMREK_TRY_SYS(os::file_information(*h));
  if (info.attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT))
    return fail(kBadClientFile, ErrorKind::invalid_data);
  return std::move(*h);
}

Result<std::string> read_client_file(std::string_view path, std::size_t cap) {
  auto h = ZUMREK_TRY(open_client_file(path));
  std::string bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  // Reads up to one byte past the cap, which is what tells a full file from an oversized one. With
  // a cap of 100, a 100-byte file is followed by a one-byte request that returns 0 and ends the
  // loop; a larger file reaches 101 bytes and is refused below.
  while (bytes.size() <= cap) {
    const std::size_t at = bytes.size();
    bytes.resize(at + std::min(kChunk, cap + 1 - at));
    auto n = ZUMREK_TRY_SYS(
        os::read_file(h, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, bytes.size() - at)));
    // A read may return less than asked for, so the buffer shrinks back to the bytes that really
    // came.
    bytes.resize(at + n);
    if (n == 0) break;
  }
  (void)h.close();
  if (bytes.size() > cap) return fail(kOverCap, ErrorKind::invalid_data);
  return bytes;
}

// Looks before deleting, so a repeated removal passes over what an earlier run took; an error of
// the look itself is passed on.
Result<void> remove_file_if_present(std::string_view path) {
  auto present = ZUMREK_TRY(check_file_slot(path));
  if (!present) return {};
  return delete_plain_file(path);
}

Result<void> remove_dir_if_empty(std::string_view folder) {
  auto r = os::remove_directory(folder);
  // A folder with content is success as well: the callers try each folder and rely on the system
  // to keep those still in use.
  if (r || is_not_found(r.error()) || r.error().code == os::ERROR_DIR_NOT_EMPTY) return {};
  return fail(r.error());
}

// False means that no marker exists, which the removal treats differently from an error. The
// content must equal the channel's marker byte for byte, so the other channel's marker is an error
// too.
Result<bool> read_client_marker(std::string_view folder, ClientChannel channel) {
  const std::string marker = os::path_join(folder, kClientMarkerName);
  auto present = ZUMREK_TRY(check_file_slot(marker));
  if (!present) return false;
  auto content = ZUMREK_TRY(read_client_file(marker, kClientMarkerCap));
  if (content != marker_of(channel)) return fail(kUnknownFolder, ErrorKind::invalid_data);
  return true;
}

Result<VersionFolder> read_version_folder(std::string_view version_folder, ClientChannel channel) {
  // The folder stays open until the function returns, while both documents are read and checked.
  auto held = ZUMREK_TRY(open_safe_dir(version_folder, false));
  if (!held) return fail(kNoVersionFolder, ErrorKind::not_found);
  auto manifest = ZUMREK_TRY(read_client_file(os::path_join(version_folder, client_manifest::kClientManifestName),
                                              client_manifest::kClientManifestCap));
  auto signature = ZUMREK_TRY(read_client_file(os::path_join(version_folder, client_manifest::kClientSignatureName),
                                               client_manifest::kClientSignatureCap));
  // Nothing from the manifest is used before this succeeds; the paths taken over below are what a
  // removal later deletes.
  auto verified = ZUMREK_TRY(client_manifest::verify_client_manifest(manifest, channel, signature));

  VersionFolder out;
  out.channel = channel;
  out.files.reserve(verified.files.size());
  for (auto& r : verified.files)
    out.files.push_back({std::move(r.path), r.size, std::move(r.sha256), std::move(r.cdnPath)});
  std::string_view unmarked = manifest;
  // The verification skipped the byte-order mark only in its own view, so it has to be skipped
  // again for this second parse.
  if (unmarked.starts_with(kByteOrderMark)) unmarked.remove_prefix(kByteOrderMark.size());
  auto identity = ZUMREK_TRY(parse_version_identity(unmarked));
  out.version = std::move(identity.version);
  out.name = std::string(os::path_file_name(version_folder).value_or(""));
  // Taken over the stored bytes, byte-order mark included, since the pointer's digest is compared
  // with it.
  out.digest = sha256_hex(manifest);
  return out;
}

Result<std::optional<VersionFolder>> read_current_pointer(std::string_view folder, ClientChannel channel) {
  const std::string path = os::path_join(folder, kCurrentName);
  auto present = ZUMREK_TRY(check_file_slot(path));
  if (!present) return std::optional<VersionFolder>();
  auto bytes = ZUMREK_TRY(read_client_file(path, kCurrentCap));
  auto current = parse_current(bytes);
  if (!current) return fail(kBadPointer, ErrorKind::invalid_data);
  // The generation becomes part of a path next, so its form is checked first; a name of letters
  // and digits after "v-" cannot hold a separator.
  if (current->channel != channel || !is_version_folder_name(current->generation))
    return fail(kBadPointer, ErrorKind::invalid_data);
  auto version = read_version_folder(os::path_join(folder, current->generation), channel);
  if (!version) return std::unexpected(std::move(version.error()));
  // The version folder is genuine at this point; this ties the pointer to it, by the version text
  // and by the digest of the exact manifest.
  if (current->version != version->version || current->digest != version->digest)
    return fail(kPointerMismatch, ErrorKind::integrity);
  return std::optional<VersionFolder>(std::move(*version));
}

// Deletes only what `records` lists, so the caller must pass the list of a verified manifest. A
// file that is not listed survives, and with it every folder above it.
Result<void> remove_version_folder(std::string_view version_folder, const std::vector<ClientFileRecord>& records) {
  auto held = ZUMREK_TRY(open_safe_dir(version_folder, false));
  if (!held) return {};
  for (const ClientFileRecord& record : records) {
    const auto [file, depth] = record_file(version_folder, record.path);
    std::string folder = os::path_parent(file).value_or(std::string(version_folder));
    auto parent = ZUMREK_TRY(open_safe_dir(folder, false));
    // Without its folder the file is gone already, for example from an earlier run.
    if (!parent) continue;
    auto present = ZUMREK_TRY(check_file_slot(file));
    if (present) {
      ZUMREK_TRY(delete_plain_file(file));
    }
    // Up to the version folder, each folder goes once its last listed file is gone.
    for (std::size_t up = 0; up < depth; ++up) {
      (parent)->close_folder();
      // An open handle would stand in the way of the folder's removal, so it is closed first. For
      // "bin/x64/app.exe" the two rounds try bin/x64 and then bin, and stop short of the version
      // folder.
      ZUMREK_TRY(remove_dir_if_empty(folder));
      folder = os::path_parent(folder).value_or(std::string(version_folder));
    }
  }
  // The manifest and signature go after the files, so that a run cut short can verify the list
  // again. The manifest goes before the signature: a lone signature is a state
  // remove_client_folder can finish, while a lone manifest would fail its verification.
  ZUMREK_TRY(remove_file_if_present(os::path_join(version_folder, client_manifest::kClientManifestName)));
  ZUMREK_TRY(remove_file_if_present(os::path_join(version_folder, client_manifest::kClientSignatureName)));
  (held)->close_folder();
  return remove_dir_if_empty(version_folder);
}

namespace {

// A client folder without its marker is not the launcher's, unless a removal killed after it
// deleted the marker left it. Its lock file, when that run died holding it, goes as Windows
// deletes it with the killed process (a lock of our own replaces it and goes on close); then the
// folder goes if nothing else is in it. Anything else keeps it, untouched.
Result<void> finish_unmarked_folder(std::string_view folder, HeldFolder& held) {
  if (is_abandoned_install_lock(folder, kInstallLockName)) {
    if (auto lock = take_install_lock(folder)) (void)lock->close();
  }
  // Returning here reports success although the folder remains.
  if (!ZUMREK_TRY_SYS(os::directory_is_empty(folder))) return {};
  held.close_folder();
  return remove_dir_if_empty(folder);
}

}  // namespace

Result<void> remove_client_folder(std::string_view folder, ClientChannel channel) {
  auto held = ZUMREK_TRY(open_safe_dir(folder, false));
  if (!held) return {};
  // Checked before the lock is taken, so that a folder without the marker gets no lock file from
  // the normal path.
  auto marker = read_client_marker(folder, channel);
  if (!marker) return std::unexpected(std::move(marker.error()));
  if (!*marker) return finish_unmarked_folder(folder, *held);
  os::fault::point("remove_client_folder.before_lock");
  auto lock = take_install_lock(folder);
  if (!lock) return std::unexpected(std::move(lock.error()));
  // Read a second time because another process may have changed the folder before the lock was
  // held. A marker that has vanished since then is an error here, not an unmarked folder.
  marker = read_client_marker(folder, channel);
  if (!marker) return std::unexpected(std::move(marker.error()));
  if (!*marker) return fail(kFolderChanged);

  // Resolved before anything is deleted: a damaged pointer or a current version that fails its
  // check ends the removal with every version folder still in place.
  auto current = ZUMREK_TRY(read_current_pointer(folder, channel));

  // A name no Windows name can carry is no version folder name: passed over like any other.
  auto entries = ZUMREK_TRY_SYS(os::list_directory(folder, os::UnwritableNames::PassOver));
  for (const os::DirEntry& entry : entries) {
    if (!is_version_folder_name(entry.name)) continue;
    // The current version is kept for the end, so an error in an older one leaves it whole.
    if (current && entry.name == (current)->name) continue;
    const std::string path = os::path_join(folder, entry.name);
    auto version_held = ZUMREK_TRY(open_safe_dir(path, false));
    if (!version_held) continue;
    auto has_manifest = ZUMREK_TRY(check_file_slot(os::path_join(path, client_manifest::kClientManifestName)));
    if (!has_manifest) {
      // A removal killed after it deleted the manifest left the signature, or an emptied folder:
      // the signature goes, then the folder if nothing else is in it. A version folder with
      // neither file and something in it is not proven to be the launcher's and stays as it is.
      const std::string signature = os::path_join(path, client_manifest::kClientSignatureName);
      ZUMREK_TRY(remove_file_if_present(signature));
      version_held->close_folder();
      ZUMREK_TRY(remove_dir_if_empty(path));
      continue;
    }
    // A version that fails its check stops the whole removal, since without a verified list
    // nothing says which of its files may go.
    auto version = ZUMREK_TRY(read_version_folder(path, channel));
    // Reading is over, and remove_version_folder opens the folder itself and has to delete it, so
    // this handle must be released first.
    version_held.reset();
    ZUMREK_TRY(remove_version_folder(path, version.files));
  }

  if (current) {
    // The pointer goes before the version it names. In the other order, a run cut short could
    // leave a pointer to a folder without a manifest, and read_current_pointer would fail on the
    // next attempt; without the pointer, that folder is handled by the loop above like any other
    // version.
    ZUMREK_TRY(remove_file_if_present(os::path_join(folder, kCurrentName)));
    ZUMREK_TRY(remove_version_folder(os::path_join(folder, (current)->name), (current)->files));
  }
  // The marker goes once all versions are dealt with, since a later run needs it to take the
  // folder for a client's; after this only finish_unmarked_folder can complete the work.
  ZUMREK_TRY(remove_file_if_present(os::path_join(folder, kClientMarkerName)));
  // The lock file goes with its handle; then the folder's own handle, so that it can go too.
  (void)lock->close();
  (held)->close_folder();
  return remove_dir_if_empty(folder);
}

Result<void> remove_rc_client_folder(std::string_view folder) {
  return remove_client_folder(folder, ClientChannel::rc);
}

Result<void> remove_beta_client_folder(std::string_view folder) {
  return remove_client_folder(folder, ClientChannel::dev);
}

}  // namespace zumrek::client_update
