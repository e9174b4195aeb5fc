#include "efivarfs_mount.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "efivarfs_operations.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Keeps the flash file level with the part: a request that programmed or
// erased flash (even one a power cut stopped) is saved before it answers.
class FlashKeeper {
 public:
  FlashKeeper(const host::NorFlash& flash, const FlashSettings& settings)
      : flash_(flash), settings_(settings), seen_(flash.Counters()) {}

  void Save() {
    SaveFlashFile(flash_, settings_);
    seen_ = flash_.Counters();
  }

  // False, with the reason on stderr, when the file could not be written.
  bool SaveIfChanged() {
    const host::FlashCounters& now = flash_.Counters();
    if (now.WriteCalls == seen_.WriteCalls && now.EraseCalls == seen_.EraseCalls) return true;
    try {
      Save();
      return true;
    } catch (const ToolError& error) {
      std::cerr << "nvramctl: " << error.what() << "\n";
      return false;
    }
  }

 private:
  const host::NorFlash& flash_;
  const FlashSettings& settings_;
  host::FlashCounters seen_;
};

// The FUSE mount options: shared with every user as efivarfs is (root may
// let others in), with the kernel checking the files' modes.
std::vector<std::string> MountArguments(const FlashSettings& settings) {
  // The file's path names the mount's source; a comma in it must not end the option.
  std::string source;
  for (const char c : settings.Path.string()) {
    if (c == ',' || c == '\\') source.push_back('\\');
    source.push_back(c);
  }
  std::string options = "fsname=" + source + ",subtype=efivarfs,default_permissions";
  if (geteuid() == 0) options += ",allow_other";
  return {"nvramctl", "-o", options};
}

struct FuseDeleter {
  void operator()(fuse* instance) const { fuse_destroy(instance); }
};

}  // namespace

int RunMountCommand(const Request& request, BootSession& session, const FlashSettings& settings,
                    std::ostream& err) {
  session.Boot();
  session.ReportLoadWarnings(err);
  if (!request.KeepBootPhase) {
    const EFI_STATUS status = session.ExitBootServices();
    if (EFI_ERROR(status)) throw StatusError("exit-boot-services", status);
  }
  FlashKeeper keeper(session.Machine().Flash(), settings);
  keeper.Save();  // what the boot did; and the file can be replaced before anything is served

  EfivarFilesystem filesystem(session, [&keeper] { return keeper.SaveIfChanged(); }, err);
  std::vector<std::string> arguments = MountArguments(settings);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  std::unique_ptr<fuse, FuseDeleter> instance(fuse_new(
      &args, &EfivarFilesystem::Operations(), sizeof(fuse_operations), &filesystem));
  fuse_opt_free_args(&args);
  if (!instance) throw ToolError(kExitFailure, "cannot start the file system");
  if (fuse_mount(instance.get(), request.MountPoint.c_str()) != 0) {
    throw ToolError(kExitFailure, request.MountPoint + ": cannot mount the file system");
  }
  fuse_session* fuseSession = fuse_get_session(instance.get());
  if (fuse_set_signal_handlers(fuseSession) != 0) {
    fuse_unmount(instance.get());
    throw ToolError(kExitFailure, "cannot catch SIGINT and SIGTERM");
  }
  fuse_loop_config config{};
  config.clone_fd = 0;
  config.max_idle_threads = 10;
  const int served = fuse_loop_mt(instance.get(), &config);
  fuse_remove_signal_handlers(fuseSession);
  fuse_unmount(instance.get());
  instance.reset();
  keeper.Save();
  session.ReportPowerCut(err);
  if (served < 0) throw ToolError(kExitFailure, request.MountPoint + ": serving the file system failed");
  return 0;
}

}  // namespace nvramctl
