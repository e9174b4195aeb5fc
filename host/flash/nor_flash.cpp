/*
 * Emulates a NOR flash part in a byte vector, where programming can only clear bits and erasing
 * sets whole blocks to 0xFF. Write and Erase count the call, advance any armed fault, check the
 * arguments, stop if power was cut earlier, and only then change the contents. A cut is remembered
 * in cut_ until Reboot, which keeps the contents so that the next boot meets the damage.
 * OverwriteFromOutside and Restore change bytes directly, past the counters, faults and
 * violations.
 */
#include "host/flash/nor_flash.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace host {

NorFlash::NorFlash(UINT64 size, UINT64 base) : base_(base) {
  if (size == 0 || size % kFlashBlockSize != 0) {
    throw std::invalid_argument("NorFlash: size must be a non-zero multiple of 4 KiB");
  }
  if (base % kFlashBlockSize != 0) throw std::invalid_argument("NorFlash: base must be 4 KiB aligned");
  // Comparing size - 1 lets a part end exactly at 2^64: base 0xFFFFFFFFFFFFF000 with size 0x1000
  // compares 0xFFF with 0xFFF and is accepted.
  if (size - 1 > UINT64_MAX - base) throw std::invalid_argument("NorFlash: part runs past 2^64");
  contents_.assign(size, 0xFF);
}

// Subtracts instead of adding, so a huge address or size cannot wrap back into range. In a part of
// 0x2000 bytes, offset 0x1000 with size 0x1001 fails because 0x1000 bytes remain. An empty range
// at the very end counts as inside.
bool NorFlash::Contains(UINT64 address, UINT64 size) const {
  if (address < base_) return false;
  const UINT64 offset = address - base_;
  return offset <= Size() && size <= Size() - offset;
}

void NorFlash::Record(FlashViolationKind kind, FlashOperation operation, UINT64 address,
                      UINT64 size, UINT8 oldByte, UINT8 newByte) {
  violations_.push_back(FlashViolation{kind, operation, address, size, oldByte, newByte});
}

// Records at most one violation per call: a null buffer with a bad range is reported as OutOfRange
// alone.
bool NorFlash::CheckCall(FlashOperation operation, UINT64 address, UINT64 size,
                         const void* buffer, bool needsBuffer) {
  if (!Contains(address, size)) {
    Record(FlashViolationKind::OutOfRange, operation, address, size);
    return false;
  }
  if (needsBuffer && size != 0 && buffer == nullptr) {
    Record(FlashViolationKind::NullBuffer, operation, address, size);
    return false;
  }
  return true;
}

EFI_STATUS NorFlash::Read(UINT64 address, UINTN size, void* buffer) {
  ++counters_.ReadCalls;
  // Asked before the arguments are checked, so an invalid call also uses up one count of an armed
  // fault. When both apply, the caller gets EFI_INVALID_PARAMETER.
  const auto fault = faults_.NextCallFails(FlashOperation::Read);
  if (!CheckCall(FlashOperation::Read, address, size, buffer, true)) return EFI_INVALID_PARAMETER;
  if (fault) return EFI_DEVICE_ERROR;
  if (size != 0) std::memcpy(buffer, contents_.data() + (address - base_), size);
  counters_.BytesRead += size;
  return EFI_SUCCESS;
}

// Looks for a 1 wanted where the cell holds 0. Wanted 0xF0 over 0x0F leaves 0xF0, a violation;
// 0x0F over 0xFF leaves 0. Eight bytes are compared at a time, which is independent of byte order
// because the operators work bit by bit; memcpy avoids unaligned access.
bool NorFlash::SetsBits(UINT64 offset, const UINT8* bytes, UINT64 count) const {
  const UINT8* cells = contents_.data() + offset;
  UINT64 i = 0;
  for (; i + 8 <= count; i += 8) {
    UINT64 wanted, cell;
    std::memcpy(&wanted, bytes + i, 8);
    std::memcpy(&cell, cells + i, 8);
    if ((wanted & ~cell) != 0) return true;
  }
  for (; i < count; ++i) {
    if ((bytes[i] & ~cells[i]) != 0) return true;
  }
  return false;
}

void NorFlash::ProgramAll(UINT64 offset, const UINT8* bytes, UINT64 count) {
  UINT8* cells = contents_.data() + offset;
  UINT64 i = 0;
  for (; i + 8 <= count; i += 8) {
    UINT64 wanted, cell;
    std::memcpy(&wanted, bytes + i, 8);
    std::memcpy(&cell, cells + i, 8);
    cell &= wanted;
    std::memcpy(cells + i, &cell, 8);
  }
  for (; i < count; ++i) cells[i] = static_cast<UINT8>(cells[i] & bytes[i]);
  counters_.BytesProgrammed += count;
}

bool NorFlash::Program(UINT64 offset, const UINT8* bytes, UINT64 count) {
  // Whole range at once when no byte of it is a violation to record and the
  // armed cut, if any, falls after its last byte.
  if (!SetsBits(offset, bytes, count) && powerCut_.PassBytes(count)) {
    ProgramAll(offset, bytes, count);
    return true;
  }
  for (UINT64 i = 0; i < count; ++i) {
    UINT8& cell = contents_[offset + i];
    const UINT8 wanted = bytes[i];
    // Recorded before the cell changes, since the record needs the old byte. Programming still
    // goes on: 0xF0 over 0x0F ends as 0x00.
    if ((wanted & ~cell) != 0) {
      Record(FlashViolationKind::ProgramSetsBits, FlashOperation::Write, base_ + offset + i, 1,
             cell, wanted);
    }
    if (powerCut_.HitsNextByte()) {
      // Bytes before this one stay programmed and those after it stay untouched. Setting cut_
      // makes later writes and erases fail.
      cell = powerCut_.PartlyProgram(cell, wanted);
      cut_ = PowerCutEvent{PowerCutTrigger::AfterProgrammedBytes, base_ + offset + i, 1};
      return false;
    }
    cell = static_cast<UINT8>(cell & wanted);
    ++counters_.BytesProgrammed;
  }
  return true;
}

EFI_STATUS NorFlash::Write(UINT64 address, UINTN size, const void* buffer) {
  ++counters_.WriteCalls;
  const auto fault = faults_.NextCallFails(FlashOperation::Write);
  if (!CheckCall(FlashOperation::Write, address, size, buffer, true)) return EFI_INVALID_PARAMETER;
  if (cut_) return EFI_DEVICE_ERROR;
  if (!writesEnabled_) Record(FlashViolationKind::WriteWhileLocked, FlashOperation::Write, address, size);

  // With DoneBeforeFailure 4, a 16-byte write programs 4 bytes and then fails; 100 is capped at
  // 16. The partial work goes through Program too, so it can record violations or meet the power
  // cut.
  const UINT64 count = fault ? std::min<UINT64>(fault->DoneBeforeFailure, size) : size;
  if (!Program(address - base_, static_cast<const UINT8*>(buffer), count)) return EFI_DEVICE_ERROR;
  return fault ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

void NorFlash::EraseBlocks(UINT64 firstBlock, UINT64 blocks) {
  const auto begin = contents_.begin() + static_cast<std::ptrdiff_t>(firstBlock * kFlashBlockSize);
  std::fill(begin, begin + static_cast<std::ptrdiff_t>(blocks * kFlashBlockSize), UINT8{0xFF});
  counters_.BlocksErased += blocks;
}

EFI_STATUS NorFlash::Erase(UINT64 address, UINTN size) {
  ++counters_.EraseCalls;
  const auto fault = faults_.NextCallFails(FlashOperation::Erase);
  if (!CheckCall(FlashOperation::Erase, address, size, nullptr, false)) return EFI_INVALID_PARAMETER;
  if (cut_) return EFI_DEVICE_ERROR;
  if (!writesEnabled_) Record(FlashViolationKind::EraseWhileLocked, FlashOperation::Erase, address, size);
  // An empty erase must leave here, because offset + size - 1 below would wrap at offset 0.
  if (size == 0) return fault ? EFI_DEVICE_ERROR : EFI_SUCCESS;

  const UINT64 offset = address - base_;
  const UINT64 firstBlock = offset / kFlashBlockSize;
  // Rounds outward to every block the range touches. Offset 0xFFF with size 2 ends at byte 0x1000,
  // giving 1 - 0 + 1 = 2 blocks, so bytes outside the requested range are erased as well.
  const UINT64 blocks = (offset + size - 1) / kFlashBlockSize - firstBlock + 1;
  if (fault) {
    EraseBlocks(firstBlock, std::min(fault->DoneBeforeFailure, blocks));
    return EFI_DEVICE_ERROR;
  }
  ++counters_.BlockEraseCalls;
  if (powerCut_.HitsNextErase()) {
    const UINT64 start = firstBlock * kFlashBlockSize;
    powerCut_.PartlyErase(std::span(contents_).subspan(start, blocks * kFlashBlockSize),
                          kFlashBlockSize);
    // The event names the whole block range, and BlocksErased does not move for it.
    cut_ = PowerCutEvent{PowerCutTrigger::DuringErase, base_ + start, blocks * kFlashBlockSize};
    return EFI_DEVICE_ERROR;
  }
  EraseBlocks(firstBlock, blocks);
  return EFI_SUCCESS;
}

EFI_STATUS NorFlash::EnableWrites() {
  ++counters_.EnableWritesCalls;
  const auto fault = faults_.NextCallFails(FlashOperation::EnableWrites);
  if (cut_ || fault) return EFI_DEVICE_ERROR;
  writesEnabled_ = true;
  return EFI_SUCCESS;
}

EFI_STATUS NorFlash::DisableWrites() {
  ++counters_.DisableWritesCalls;
  // Unlike EnableWrites, this does not look at cut_, so the window can still be closed after a
  // power cut. An injected failure leaves it as it was.
  if (faults_.NextCallFails(FlashOperation::DisableWrites)) return EFI_DEVICE_ERROR;
  writesEnabled_ = false;
  return EFI_SUCCESS;
}

std::span<const UINT8> NorFlash::Bytes(UINT64 address, UINT64 size) const {
  if (!Contains(address, size)) throw std::out_of_range("NorFlash::Bytes: outside the part");
  return std::span<const UINT8>(contents_).subspan(address - base_, size);
}

void NorFlash::OverwriteFromOutside(UINT64 address, std::span<const UINT8> bytes) {
  if (!Contains(address, bytes.size())) {
    throw std::out_of_range("NorFlash::OverwriteFromOutside: outside the part");
  }
  std::copy(bytes.begin(), bytes.end(), contents_.begin() + static_cast<std::ptrdiff_t>(address - base_));
}

// Copies bytes as they are, so it can turn 0 bits back into 1. A cut that has happened, armed
// faults and the write window stay as they were.
void NorFlash::Restore(std::span<const UINT8> snapshot) {
  if (snapshot.size() != contents_.size()) {
    throw std::invalid_argument("NorFlash::Restore: snapshot size differs from the part");
  }
  std::copy(snapshot.begin(), snapshot.end(), contents_.begin());
}

void NorFlash::ArmPowerCutAfterBytes(UINT64 n, UINT64 seed, CutDamage damage) {
  powerCut_.Arm(PowerCutPlan{PowerCutTrigger::AfterProgrammedBytes, n, damage, seed});
}

void NorFlash::ArmPowerCutDuringErase(UINT64 m, UINT64 seed, CutDamage damage) {
  powerCut_.Arm(PowerCutPlan{PowerCutTrigger::DuringErase, m, damage, seed});
}

// Counters and recorded violations survive along with the contents, so a test can check them
// across boots. Faults and cuts meant for the next boot must be armed after this call.
void NorFlash::Reboot() {
  cut_.reset();
  powerCut_.Disarm();
  faults_.DisarmAll();
  writesEnabled_ = false;
}

}  // namespace host
