// A NOR flash part of whole 4 KiB blocks mapped at a flash base address, as the
// variable driver programs it through FlashDevice.
//
// Device behaviour:
// - Erased bytes read 0xFF. Write programs bytes: it can only clear bits, so a
//   byte becomes old AND new; asking for a 1 over a 0 is a violation.
// - Erase sets to 0xFF every 4 KiB block that [address, address + size)
//   touches; an unaligned range erases whole blocks. A size-0 erase does nothing.
// - EnableWrites opens the write window and DisableWrites closes it, like a
//   write-protect switch: they do not nest. A Write or Erase outside the
//   window is performed, as on a part that was left unlocked, and recorded as
//   a violation.
// - A range outside the part, or a missing buffer, gives EFI_INVALID_PARAMETER,
//   a violation, and no effect.
//
// Test controls: counters, injected call failures, a power cut after a given
// number of programmed bytes or during a given erase, and direct access to the
// contents. After a power cut the part is dead until Reboot(): Write, Erase and
// EnableWrites do nothing and return EFI_DEVICE_ERROR; Read and DisableWrites
// still work, so whatever code runs on sees what the flash holds. Reboot()
// keeps the contents (all that survives a reboot) and clears the cut, the
// write window and pending faults; counters and violations stay for the test
// to look at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/flash/call_fault_injector.h"
#include "host/flash/flash_counters.h"
#include "host/flash/flash_violation.h"
#include "host/flash/power_cut_injector.h"
#include "platform/flash_service.h"

namespace host {

inline constexpr UINT64 kDefaultFlashBase = 0xFF000000;
inline constexpr UINT64 kFlashBlockSize = FLASH_BLOCK_SIZE;

class NorFlash {
 public:
  // `size`: a non-zero multiple of 4 KiB; `base`: 4 KiB aligned, and the part
  // must not run past the top of the address space. Starts fully erased.
  explicit NorFlash(UINT64 size, UINT64 base = kDefaultFlashBase);

  UINT64 Base() const { return base_; }
  UINT64 Size() const { return contents_.size(); }
  // True when [address, address + size) lies within the part; an empty range
  // does when address is in [Base, Base + Size].
  bool Contains(UINT64 address, UINT64 size) const;

  // --- The device, as FlashDevice exposes it --------------------------------
  EFI_STATUS Read(UINT64 address, UINTN size, void* buffer);
  EFI_STATUS Erase(UINT64 address, UINTN size);
  EFI_STATUS Write(UINT64 address, UINTN size, const void* buffer);
  EFI_STATUS EnableWrites();
  EFI_STATUS DisableWrites();
  bool WritesEnabled() const { return writesEnabled_; }

  // --- The contents, seen and changed from outside the device ---------------
  // Nothing here is counted, checked or subject to faults and power cuts.
  std::span<const UINT8> Contents() const { return contents_; }
  // The bytes at a flash address; throws std::out_of_range outside the part.
  std::span<const UINT8> Bytes(UINT64 address, UINT64 size) const;
  // Another agent reprogramming the part: the bytes are stored exactly.
  void OverwriteFromOutside(UINT64 address, std::span<const UINT8> bytes);
  std::vector<UINT8> Snapshot() const { return contents_; }
  // `snapshot` must be as large as the part (else std::invalid_argument).
  void Restore(std::span<const UINT8> snapshot);

  // --- Checks and counters --------------------------------------------------
  const std::vector<FlashViolation>& Violations() const { return violations_; }
  void ClearViolations() { violations_.clear(); }
  const FlashCounters& Counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

  // --- Injected failures: see FlashFault ------------------------------------
  // Calls with invalid parameters count towards FailingCall but report
  // EFI_INVALID_PARAMETER; calls on a dead part report EFI_DEVICE_ERROR anyway.
  // A failing Read leaves the caller's buffer untouched; a failing
  // DisableWrites leaves the window open.
  void ArmFault(FlashOperation operation, const FlashFault& fault) { faults_.Arm(operation, fault); }
  void DisarmFaults() { faults_.DisarmAll(); }
  bool FaultArmed(FlashOperation operation) const { return faults_.Armed(operation); }

  // --- Power cut: see PowerCutPlan ------------------------------------------
  // Byte programs (the leading bytes of a Write failed by a fault too) count
  // towards an AfterProgrammedBytes cut, and the calls counted by
  // FlashCounters::BlockEraseCalls towards a DuringErase cut.
  void ArmPowerCut(const PowerCutPlan& plan) { powerCut_.Arm(plan); }
  // Bytes 1..n program normally, byte n + 1 is hit.
  void ArmPowerCutAfterBytes(UINT64 n, UINT64 seed = 1, CutDamage damage = CutDamage::RandomBits);
  // The m-th erase from now (m >= 1) is hit.
  void ArmPowerCutDuringErase(UINT64 m, UINT64 seed = 1, CutDamage damage = CutDamage::RandomBits);
  void DisarmPowerCut() { powerCut_.Disarm(); }
  bool PowerCutArmed() const { return powerCut_.Armed(); }
  bool PowerCutHappened() const { return cut_.has_value(); }
  // Where the cut hit, until Reboot().
  const std::optional<PowerCutEvent>& PowerCut() const { return cut_; }

  void Reboot();

 private:
  bool CheckCall(FlashOperation operation, UINT64 address, UINT64 size, const void* buffer,
                 bool needsBuffer);
  void Record(FlashViolationKind kind, FlashOperation operation, UINT64 address, UINT64 size,
              UINT8 oldByte = 0, UINT8 newByte = 0);
  // Programs bytes as one byte program each; false when the power cut hit
  // one of them.
  bool Program(UINT64 offset, const UINT8* bytes, UINT64 count);
  // Whether programming `bytes` over the cells at `offset` would set a bit.
  bool SetsBits(UINT64 offset, const UINT8* bytes, UINT64 count) const;
  // Programs the range a word at a time: no violation, no cut in it.
  void ProgramAll(UINT64 offset, const UINT8* bytes, UINT64 count);
  void EraseBlocks(UINT64 firstBlock, UINT64 blocks);

  UINT64 base_;
  std::vector<UINT8> contents_;
  bool writesEnabled_ = false;
  std::vector<FlashViolation> violations_;
  FlashCounters counters_;
  CallFaultInjector faults_;
  PowerCutInjector powerCut_;
  std::optional<PowerCutEvent> cut_;
};

}  // namespace host
