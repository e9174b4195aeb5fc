#include "commands.h"

#include "batch.h"
#include "boot_session.h"
#include "booted_commands.h"
#include "cmos_contents.h"
#include "driver_image_file.h"
#include "dump.h"
#include "efivarfs_mount.h"
#include "file_bytes.h"
#include "file_lock.h"
#include "file_replacement.h"
#include "firmware_files_output.h"
#include "flash_region_dump.h"
#include "held_output.h"
#include "hex_text.h"
#include "host/image_store_set.h"
#include "json_output.h"
#include "key_commands.h"
#include "layout_command.h"
#include "min_rsa_bits.h"
#include "regions_command.h"
#include "request.h"
#include "setting_items.h"
#include "text_output.h"
#include "tool_error.h"
#include "update_commands.h"
#include "variable_query.h"

namespace nvramctl {

namespace {

void PrintJson(std::ostream& out, const Json& json) { out << json.dump(2) << "\n"; }

// An image file installed for the read services: the whole file, or the
// region Load takes out of a flash file of two.
struct OfflineImage {
  const host::ImageStoreSet& Image;
  const std::optional<RegionChoice>& Regions;
};

// The region an offline read took, in a JSON document.
Json WithRegion(Json document, const OfflineImage& source) {
  if (source.Regions) document["region"] = RegionJson(*source.Regions);
  return document;
}

void PrintDump(const Request& request, const DumpFacts& facts, std::ostream& out) {
  if (request.Json) {
    PrintJson(out, DumpJson(facts));
  } else {
    PrintDumpText(out, facts);
  }
}

void PrintFirmwareVolumeDump(const Request& request, const FirmwareVolumeFacts& facts, std::ostream& out) {
  if (request.Json) {
    PrintJson(out, FirmwareVolumeJson(facts));
  } else {
    PrintFirmwareVolumeText(out, facts);
  }
}

void RunDump(const Request& request, const OfflineImage& source, std::ostream& out) {
  PrintDump(request, GatherDumpFacts(source.Image, *request.Image), out);
}

void RunList(const Request& request, const OfflineImage& source, std::ostream& out) {
  const std::vector<VariableEntry> entries = ListVariables(source.Image);
  if (request.Json) {
    PrintJson(out, WithRegion(ListJson(entries), source));
  } else {
    PrintListText(out, entries);
  }
}

void RunGet(const Request& request, const OfflineImage& source, std::ostream& out) {
  const VariableValue value = ReadVariable(source.Image, request.Name, request.Guid);
  if (request.Raw) {
    out.write(reinterpret_cast<const char*>(value.Data.data()),
              static_cast<std::streamsize>(value.Data.size()));
  } else if (request.Json) {
    PrintJson(out, WithRegion(ValueJson(value), source));
  } else {
    PrintValueText(out, value);
  }
}

using ImageRunner = void (*)(const Request&, const OfflineImage&, std::ostream&);
struct CommandRunner {
  Command Which;
  ImageRunner Run;
};
constexpr CommandRunner kImageRunners[] = {
    {Command::Dump, RunDump},
    {Command::List, RunList},
    {Command::Get, RunGet},
};

void RunImageRunner(const Request& request, const OfflineImage& source, std::ostream& out) {
  for (const CommandRunner& runner : kImageRunners) {
    if (runner.Which == request.Which) runner.Run(request, source, out);
  }
}

// The offline form: the image file read through the driver's store code. A
// flash file of two regions is read in the region the driver's Load takes,
// and a note on `err` says which.
void RunImageCommand(const Request& request, std::ostream& out, std::ostream& err) {
  const std::string& path = *request.Image;
  std::optional<RegionChoice> regions;
  std::vector<std::uint8_t> bytes = ReadFileBytes(path, InputFile::Image);
  if (!request.StoreOnly) {
    // A volume of driver files rather than an NVRAM store: dump lists its files.
    if (request.Which == Command::Dump && IsFirmwareFileVolume(bytes)) {
      PrintFirmwareVolumeDump(request, ReadFirmwareVolumeFacts(bytes, path), out);
      return;
    }
    regions = ImageFileRegions(bytes, path);
  }
  if (!regions) {
    const host::ImageStoreSet image = host::ImageStoreSet::Named(
        std::move(bytes), path,
        request.StoreOnly ? host::ImageLayout::StoreOnly : host::ImageLayout::Volume);
    RunImageRunner(request, {image, regions}, out);
    return;
  }
  if (regions->Usable()) {
    err << "nvramctl: note: " << path << " holds two regions of " << Hex(regions->RegionSize)
        << " bytes: reading " << RegionLabel(*regions, regions->Loaded)
        << ", the one the driver loads\n";
  }
  if (request.Which == Command::Dump) {  // it installs the region itself
    PrintDump(request, GatherRegionDumpFacts(bytes, *regions, path), out);
    return;
  }
  const host::ImageStoreSet image = LoadedRegionImage(bytes, *regions, path);
  RunImageRunner(request, {image, regions}, out);
}

int RunBooted(const Request& request, BootSession& session, std::istream& in, std::ostream& out,
              std::ostream& err) {
  session.Boot();
  session.ReportLoadWarnings(err);
  if (request.Which == Command::Batch) return RunBatch(in, session, request.Json, out, err);
  return RunBootedCommand(request, session, out, err, false) ? 0 : kExitFailure;
}

// Saves the flash file, then lets the held output through; when the save
// fails only the failures are, since no answer of this boot holds.
void SaveThenRelease(BootSession& session, HeldOutput& held, std::ostream& out, std::ostream& err) {
  try {
    session.Save(held.Err());
  } catch (const UnsyncedReplacement&) {
    held.Release(out, err);  // the file holds what they say
    throw;
  } catch (const ToolError& error) {
    held.ReleaseErrors(err);
    throw ToolError(error.ExitCode(),
                    std::string(error.what()) + ": nothing this run wrote was kept");
  }
  held.Release(out, err);
}

}  // namespace

int RunCommand(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // Whatever the command, an image that cannot be loaded is refused first.
  std::optional<std::vector<std::uint8_t>> driverImage = ReadDriverImage(options.Global.DriverImage);
  if (options.Command.Selected == Command::Layout) {  // its own driver, no flash
    return RunLayoutCommand(options.Command.Operands, options.Command.Json || options.Global.Json,
                            out, err);
  }
  if (options.Command.Selected == Command::Regions) {  // a whole image, never boots
    return RunRegionsCommand(options.Command.Operands, options.Command.Regions,
                             options.Command.Json || options.Global.Json, options.Global.Wait, out);
  }
  if (options.Command.Selected == Command::Siglist) {  // builds a file, never boots
    return RunSiglistCommand(options.Command.Siglist, out);
  }
  if (options.Command.Selected == Command::Sign) return RunSignCommand(options.Command.Sign, out);
  // Malformed arguments are reported before any file is read.
  const Request request = ReadRequest(options.Command, options.Global.Json);
  const bool wait = options.Global.Wait;
  if (request.Image) {
    const FileLock lock(*request.Image, LockUse::Read, wait, "image file");
    RunImageCommand(request, out, err);
    return 0;
  }
  const FlashSettings settings = ReadFlashSettings(options.Global);
  const host::CmosDevice::Contents cmos = ReadCmosContents(options.Global.Cmos);
  const SettingItems items = ReadSettingItems(options.Global.Settings);
  const unsigned minRsaBits = ReadMinRsaBits(options.Global.MinRsaBits);
  // Held until the last save: no other run loads what this one replaces.
  const FileLock lock(settings.Path, request.Which == Command::Dump ? LockUse::Read : LockUse::Write,
                      wait, "flash file");
  if (request.Which == Command::Dump) {
    DumpFlashRegion(settings, request, out);
    return 0;
  }
  CheckCarryOverOutput(request, settings.Path);
  BootSession session(settings, cmos, items, std::move(driverImage), minRsaBits);
  if (request.Which == Command::Mount) return RunMountCommand(request, session, settings, err);
  // Nothing is answered before the flash file keeps what the commands wrote.
  HeldOutput held;
  int status = 0;
  try {
    status = RunBooted(request, session, in, held.Out(), held.Err());
  } catch (const ToolError&) {
    SaveThenRelease(session, held, out, err);  // what the boot did stays, as on a real machine
    throw;
  }
  SaveThenRelease(session, held, out, err);
  return status;
}

}  // namespace nvramctl
