#include "efivarfs_operations.h"

#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "efivarfs_errno.h"
#include "efivarfs_well_known.h"
#include "reclaim_drop_watch.h"
#include "uefi/variable_attributes.h"
#include "whole_value.h"

namespace nvramctl {

namespace {

constexpr std::size_t kAttributeBytes = 4;
// The attribute bits a write may carry: efivarfs refuses any other.
constexpr std::uint32_t kKnownAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
    EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
constexpr std::uint32_t kStatFsAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

EfivarFilesystem& Self() {
  return *static_cast<EfivarFilesystem*>(fuse_get_context()->private_data);
}

EfivarFilesystem::OpenFile* FileOf(const fuse_file_info* fi) {
  return fi == nullptr ? nullptr : reinterpret_cast<EfivarFilesystem::OpenFile*>(fi->fh);
}

bool IsRoot(const char* path) { return path != nullptr && std::strcmp(path, "/") == 0; }

bool OpensForWriting(const fuse_file_info* fi) { return (fi->flags & O_ACCMODE) != O_RDONLY; }

// Nothing is cached: every lookup, attribute and read goes to the driver,
// and a file's identity stays with its descriptor once it is unlinked.
void* Init(fuse_conn_info*, fuse_config* config) {
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  config->hard_remove = 1;  // no hidden file for an unlinked open one
  config->nullpath_ok = 1;
  config->use_ino = 0;
  return fuse_get_context()->private_data;
}

int OnGetAttributes(const char* path, struct stat* st, fuse_file_info* fi) {
  return Self().GetAttributes(path, st, fi);
}
int OnReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info*,
                    fuse_readdir_flags) {
  return Self().ReadDirectory(path, buffer, filler);
}
int OnOpen(const char* path, fuse_file_info* fi) { return Self().Open(path, fi); }
int OnCreate(const char* path, mode_t, fuse_file_info* fi) { return Self().Create(path, fi); }
int OnRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return Self().Read(buffer, size, offset, fi);
}
int OnWrite(const char*, const char* buffer, size_t size, off_t, fuse_file_info* fi) {
  return Self().Write(buffer, size, fi);
}
int OnTruncate(const char* path, off_t, fuse_file_info* fi) { return Self().Truncate(path, fi); }
int OnUnlink(const char* path) { return Self().Unlink(path); }
int OnRelease(const char*, fuse_file_info* fi) { return Self().Release(fi); }
int OnIoctl(const char* path, unsigned int command, void*, fuse_file_info* fi, unsigned int flags,
            void* data) {
  return Self().Ioctl(path, command, fi, flags, data);
}
int OnStatFs(const char*, struct statvfs* st) { return Self().StatFs(st); }
int OnSetTimes(const char* path, const timespec*, fuse_file_info* fi) {
  return Self().SetTimes(path, fi);
}
// Every write has reached flash, and the flash file, before it answered.
int OnFsync(const char*, int, fuse_file_info*) { return 0; }
// efivarfs has no directories to make and no way to rename a variable.
int OnMakeDirectory(const char*, mode_t) { return -EPERM; }
int OnRename(const char*, const char*, unsigned int) { return -EPERM; }

fuse_operations MakeOperations() {
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = OnGetAttributes;
  operations.readdir = OnReadDirectory;
  operations.open = OnOpen;
  operations.create = OnCreate;
  operations.read = OnRead;
  operations.write = OnWrite;
  operations.truncate = OnTruncate;
  operations.unlink = OnUnlink;
  operations.release = OnRelease;
  operations.ioctl = OnIoctl;
  operations.statfs = OnStatFs;
  operations.utimens = OnSetTimes;
  operations.fsync = OnFsync;
  operations.mkdir = OnMakeDirectory;
  operations.rename = OnRename;
  return operations;
}

}  // namespace

EfivarFilesystem::EfivarFilesystem(BootSession& session, std::function<bool()> afterRequest,
                                   std::ostream& err)
    : session_(session),
      client_(session.Client()),
      afterRequest_(std::move(afterRequest)),
      err_(err),
      mounted_(std::time(nullptr)) {}

const fuse_operations& EfivarFilesystem::Operations() {
  static const fuse_operations operations = MakeOperations();
  return operations;
}

EFI_STATUS EfivarFilesystem::ValueSize(const VariableKey& key, UINT64* size) {
  UINT32 attributes = 0;
  *size = 0;
  const EFI_STATUS status = client_.Get(key.Name, key.Guid, &attributes, nullptr, 0, size);
  if (status == EFI_BUFFER_TOO_SMALL || status == EFI_SUCCESS) {
    if (status == EFI_SUCCESS) *size = 0;
    return EFI_SUCCESS;
  }
  return status;
}

long long EfivarFilesystem::FileSize(const VariableKey& key) {
  UINT64 size = 0;
  const EFI_STATUS status = ValueSize(key, &size);
  if (status == EFI_SUCCESS) return static_cast<long long>(kAttributeBytes + size);
  const auto open = open_.find(key);
  if (status == EFI_NOT_FOUND) return open != open_.end() ? 0 : -ENOENT;
  return -ErrnoOfStatus(status);
}

int EfivarFilesystem::KeyOf(const char* path, fuse_file_info* fi, VariableKey* key) const {
  if (const OpenFile* file = FileOf(fi)) {
    *key = file->Node->Key;
    return 0;
  }
  if (path == nullptr || path[0] != '/') return -ENOENT;
  std::optional<VariableKey> parsed = ParseVariableFileName(path + 1);
  if (!parsed) return -EINVAL;
  *key = std::move(*parsed);
  return 0;
}

void EfivarFilesystem::Fill(struct stat* st, mode_t mode, long long size) const {
  st->st_mode = mode;
  st->st_nlink = S_ISDIR(mode) ? 2 : 1;
  st->st_size = size;
  st->st_uid = getuid();
  st->st_gid = getgid();
  st->st_atime = st->st_mtime = st->st_ctime = mounted_;
}

int EfivarFilesystem::GetAttributes(const char* path, struct stat* st, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(st, 0, sizeof(*st));
  if (FileOf(fi) == nullptr && IsRoot(path)) {
    Fill(st, S_IFDIR | 0755, 0);
    return 0;
  }
  VariableKey key;
  if (const int failed = KeyOf(path, fi, &key)) return failed;
  const OpenFile* file = FileOf(fi);
  long long size = 0;
  if (file == nullptr || !file->Node->Removed) {
    size = FileSize(key);
    if (size < 0 && file == nullptr) return static_cast<int>(size);
    if (size < 0) size = 0;
  }
  Fill(st, S_IFREG | 0644, size);
  return 0;
}

int EfivarFilesystem::ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The root is the only directory (FUSE gives no path with nullpath_ok).
  if (path != nullptr && !IsRoot(path)) return -ENOTDIR;
  std::vector<host::VariableClient::Listed> variables;
  const EFI_STATUS status = client_.List(&variables);
  if (EFI_ERROR(status)) return -ErrnoOfStatus(status);
  filler(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  filler(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  std::set<VariableKey> listed;
  for (host::VariableClient::Listed& variable : variables) {
    VariableKey key{std::move(variable.Name), variable.Guid};
    // A variable no file name can stand for is left out, as efivarfs does.
    if (const std::optional<std::string> file = VariableFileName(key)) {
      filler(buffer, file->c_str(), nullptr, 0, fuse_fill_dir_flags{});
    }
    listed.insert(std::move(key));
  }
  for (const auto& [key, node] : open_) {
    if (listed.count(key) != 0) continue;
    if (const std::optional<std::string> file = VariableFileName(key)) {
      filler(buffer, file->c_str(), nullptr, 0, fuse_fill_dir_flags{});
    }
  }
  return 0;
}

int EfivarFilesystem::Opened(const VariableKey& key, fuse_file_info* fi) {
  std::shared_ptr<OpenNode>& node = open_[key];
  if (!node) node = std::make_shared<OpenNode>(OpenNode{key});
  ++node->OpenCount;
  auto file = std::make_unique<OpenFile>(OpenFile{node});
  fi->fh = reinterpret_cast<std::uint64_t>(file.get());
  files_.emplace(fi->fh, std::move(file));
  fi->direct_io = 1;
  return 0;
}

int EfivarFilesystem::Open(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  VariableKey key;
  if (const int failed = KeyOf(path, nullptr, &key)) return failed;
  const long long size = FileSize(key);
  if (size == -ENOENT) return -ENOENT;
  if (OpensForWriting(fi) && flags_.IsImmutable(key)) return -EPERM;
  return Opened(key, fi);
}

int EfivarFilesystem::Create(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  VariableKey key;
  if (const int failed = KeyOf(path, nullptr, &key)) return failed;
  // A new file starts from the rule, whatever flag an earlier one of the name carried.
  if (!Exists(key)) flags_.Forget(key);
  // The descriptor that creates the file may write it, immutable or not.
  return Opened(key, fi);
}

int EfivarFilesystem::Read(char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  const OpenFile* file = FileOf(fi);
  if (file == nullptr || file->Node->Removed) return 0;
  std::uint32_t attributes = 0;
  std::vector<std::uint8_t> data;
  const EFI_STATUS status =
      GetWholeValue(client_, file->Node->Key.Name, file->Node->Key.Guid, &attributes, &data);
  // A file without its variable reads as empty.
  if (status == EFI_NOT_FOUND) return 0;
  if (EFI_ERROR(status)) return -ErrnoOfStatus(status);
  std::vector<std::uint8_t> content(kAttributeBytes);
  std::memcpy(content.data(), &attributes, kAttributeBytes);  // little-endian, as the host is
  content.insert(content.end(), data.begin(), data.end());
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= content.size()) return 0;
  const std::size_t count = std::min(size, content.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, content.data() + offset, count);
  return static_cast<int>(count);
}

int EfivarFilesystem::Write(const char* buffer, size_t size, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  const OpenFile* file = FileOf(fi);
  if (file == nullptr) return -EBADF;
  if (size < kAttributeBytes) return -EINVAL;
  std::uint32_t attributes = 0;
  std::memcpy(&attributes, buffer, kAttributeBytes);
  if ((attributes & ~kKnownAttributes) != 0) return -EINVAL;
  // Its file is gone: a write must not bring back a variable no file shows.
  if (file->Node->Removed) return -EIO;
  const VariableKey& key = file->Node->Key;
  const std::vector<std::uint8_t> data(buffer + kAttributeBytes, buffer + size);
  if (!IsAcceptableWellKnownWrite(key.Name, key.Guid, data)) return -EINVAL;
  const std::optional<EFI_STATUS> status = Set(key, attributes, data);
  if (!status) return -EIO;
  // Deleting a variable that is not there is no write that efivarfs can show.
  if (*status == EFI_NOT_FOUND) return -EIO;
  if (EFI_ERROR(*status)) return -ErrnoOfStatus(*status);
  return static_cast<int>(size);
}

int EfivarFilesystem::Truncate(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  VariableKey key;
  if (const int failed = KeyOf(path, fi, &key)) return failed;
  // Through a descriptor the open has already been allowed; by path the flag decides.
  if (FileOf(fi) == nullptr) {
    if (!Exists(key)) return -ENOENT;
    if (flags_.IsImmutable(key)) return -EPERM;
  }
  return 0;  // a variable has no size of its own to set: the file keeps its size
}

int EfivarFilesystem::Unlink(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  VariableKey key;
  if (const int failed = KeyOf(path, nullptr, &key)) return failed;
  if (!Exists(key)) return -ENOENT;
  if (flags_.IsImmutable(key)) return -EPERM;
  const std::optional<EFI_STATUS> status = Set(key, 0, {});
  if (!status) return -EIO;
  // efivarfs fails every delete the driver refuses with EINVAL, whatever the
  // status, and takes EFI_NOT_FOUND for a variable already gone (a file
  // created and not written). A variable that still reads after it, one held
  // only in a defaults store, was not deleted: the unlink fails and its file
  // stays, as the directory shows what the driver holds.
  UINT64 size = 0;
  if (*status == EFI_NOT_FOUND ? ValueSize(key, &size) == EFI_SUCCESS : EFI_ERROR(*status)) {
    return -EINVAL;
  }
  const auto open = open_.find(key);
  if (open != open_.end()) {
    open->second->Removed = true;
    open_.erase(open);
  }
  flags_.Forget(key);
  return 0;
}

std::optional<EFI_STATUS> EfivarFilesystem::Set(const VariableKey& key, std::uint32_t attributes,
                                                const std::vector<std::uint8_t>& data) {
  ReclaimDropWatch dropWatch(session_, key.Name, key.Guid);
  const EFI_STATUS status = client_.Set(key.Name, key.Guid, attributes, data);
  dropWatch.Report(err_);
  if (!afterRequest_()) return std::nullopt;
  return status;
}

int EfivarFilesystem::Release(fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto owned = files_.find(fi->fh);
  if (owned == files_.end()) return 0;
  const std::unique_ptr<OpenFile> file = std::move(owned->second);
  files_.erase(owned);
  std::shared_ptr<OpenNode> node = file->Node;
  if (--node->OpenCount != 0 || node->Removed) return 0;
  open_.erase(node->Key);
  // The last descriptor of a file without its variable takes the file away.
  if (!Exists(node->Key)) flags_.Forget(node->Key);
  return 0;
}

int EfivarFilesystem::Ioctl(const char* path, unsigned int command, fuse_file_info* fi,
                            unsigned int flags, void* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((flags & FUSE_IOCTL_DIR) != 0) return -ENOTTY;
  VariableKey key;
  if (const int failed = KeyOf(path, fi, &key)) return failed;
  // The kernel asks with a 4-byte word for either flags command, and checks
  // the caller's right to change the immutable flag itself. Before a change
  // it reads the extended attributes too, where the flag is FS_XFLAG_IMMUTABLE;
  // they cannot be set (the flags word is the only way in, as on efivarfs).
  if (command == FS_IOC_FSGETXATTR) {
    fsxattr attributes{};
    attributes.fsx_xflags = flags_.IsImmutable(key) ? FS_XFLAG_IMMUTABLE : 0;
    std::memcpy(data, &attributes, sizeof(attributes));
    return 0;
  }
  if (command == FS_IOC_FSSETXATTR) return -EOPNOTSUPP;
  if (command == FS_IOC_GETFLAGS) {
    const std::uint32_t word = flags_.Flags(key);
    std::memcpy(data, &word, sizeof(word));
    return 0;
  }
  if (command == FS_IOC_SETFLAGS) {
    std::uint32_t word = 0;
    std::memcpy(&word, data, sizeof(word));
    return -flags_.SetFlags(key, word);
  }
  return -ENOTTY;
}

int EfivarFilesystem::StatFs(struct statvfs* st) {
  std::lock_guard<std::mutex> lock(mutex_);
  host::QueryReply reply{};
  const EFI_STATUS status = client_.Query(kStatFsAttributes, &reply);
  if (EFI_ERROR(status)) return -ErrnoOfStatus(status);
  std::memset(st, 0, sizeof(*st));
  st->f_bsize = 1;
  st->f_frsize = 1;
  st->f_blocks = reply.MaximumVariableStorageSize;
  st->f_bfree = reply.RemainingVariableStorageSize;
  st->f_bavail = reply.RemainingVariableStorageSize;
  st->f_namemax = 255;
  return 0;
}

int EfivarFilesystem::SetTimes(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(mutex_);
  VariableKey key;
  if (const int failed = KeyOf(path, fi, &key)) return failed;
  if (!Exists(key)) return -ENOENT;
  // A variable keeps no times: a mutable file takes the change and shows the mount's.
  return flags_.IsImmutable(key) ? -EPERM : 0;
}

}  // namespace nvramctl
