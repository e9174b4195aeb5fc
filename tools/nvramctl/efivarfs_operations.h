// The file operations of the efivarfs mount: each one a request to the
// variable driver through the communication SMI client, with efivarfs'
// behaviour (docs/efivarfs.md). The driver takes one request at a time, so
// every operation runs under one lock, whatever threads FUSE serves from.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "boot_session.h"
#include "efivarfs_flags.h"
#include "efivarfs_name.h"
#include "host/boot/variable_client.h"

namespace nvramctl {

class EfivarFilesystem {
 public:
  // Serves the driver of `session`. `afterRequest` runs, under the lock,
  // after every request to the driver that can write and before the
  // operation answers; false fails the operation with EIO (the mount cannot
  // keep what the driver did). A reclaim that dropped variables to make room
  // for a write is reported on `err`, as the other commands report it.
  EfivarFilesystem(BootSession& session, std::function<bool()> afterRequest, std::ostream& err);

  // The FUSE operations; each finds this object as the private data.
  static const fuse_operations& Operations();

  // One file's state while descriptors are open on it: efivarfs shows a file
  // whose variable is not there (created, or deleted by a write) as long as
  // it is open, with size 0.
  struct OpenNode {
    VariableKey Key;
    int OpenCount = 0;
    bool Removed = false;  // unlinked while open
  };
  struct OpenFile {
    std::shared_ptr<OpenNode> Node;
  };

  // The operations; negative errno on failure, as FUSE takes it.
  int GetAttributes(const char* path, struct stat* st, fuse_file_info* fi);
  int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler);
  int Open(const char* path, fuse_file_info* fi);
  int Create(const char* path, fuse_file_info* fi);
  int Read(char* buffer, size_t size, off_t offset, fuse_file_info* fi);
  int Write(const char* buffer, size_t size, fuse_file_info* fi);
  int Truncate(const char* path, fuse_file_info* fi);
  int Unlink(const char* path);
  int Release(fuse_file_info* fi);
  int Ioctl(const char* path, unsigned int command, fuse_file_info* fi, unsigned int flags,
            void* data);
  int StatFs(struct statvfs* st);
  int SetTimes(const char* path, fuse_file_info* fi);

 private:
  // The size of the variable's value: EFI_SUCCESS when it reads, else the
  // driver's status.
  EFI_STATUS ValueSize(const VariableKey& key, UINT64* size);
  // The size of the file of `key`: 4 + the value's size, 0 for a file that
  // is open but has no variable, or a negative errno.
  long long FileSize(const VariableKey& key);
  bool Exists(const VariableKey& key) { return FileSize(key) >= 0; }
  // The variable of a path, or of the descriptor when FUSE gives one.
  int KeyOf(const char* path, fuse_file_info* fi, VariableKey* key) const;
  void Fill(struct stat* st, mode_t mode, long long size) const;
  int Opened(const VariableKey& key, fuse_file_info* fi);
  // One SetVariable, watched for a reclaim that dropped variables, then
  // `afterRequest`: the driver's status, or nullopt when the mount could not
  // keep what it did.
  std::optional<EFI_STATUS> Set(const VariableKey& key, std::uint32_t attributes,
                                const std::vector<std::uint8_t>& data);

  std::mutex mutex_;
  BootSession& session_;
  host::VariableClient& client_;
  std::function<bool()> afterRequest_;
  std::ostream& err_;
  ImmutableFlags flags_;
  std::map<VariableKey, std::shared_ptr<OpenNode>> open_;
  // Every descriptor's state, by the handle FUSE carries for it: an unmount
  // with descriptors still open sends no release for them, and they go with
  // the filesystem.
  std::map<std::uint64_t, std::unique_ptr<OpenFile>> files_;
  std::time_t mounted_;
};

}  // namespace nvramctl
