// Power loss in the middle of programming or erasing. The cut hits one byte
// program or one erase; what that operation leaves behind is drawn from a
// generator seeded by the plan, so the same plan on the same contents always
// leaves the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>

#include "uefi/efi_types.h"

namespace host {

enum class PowerCutTrigger {
  AfterProgrammedBytes,  // the cut hits the (Count + 1)-th byte program from now
  DuringErase,           // the cut hits the Count-th erase from now (Count >= 1)
};

// What the interrupted byte program or erase achieved.
enum class CutDamage {
  RandomBits,  // a seeded random part of the bits it would change (possibly none, possibly all)
  NoBits,      // nothing: power failed as it started
  AllBits,     // all of it: power failed right after it
};

struct PowerCutPlan {
  PowerCutTrigger Trigger = PowerCutTrigger::AfterProgrammedBytes;
  std::uint64_t Count = 0;
  CutDamage Damage = CutDamage::RandomBits;
  std::uint64_t Seed = 1;
};

struct PowerCutEvent {
  PowerCutTrigger Trigger;
  UINT64 Address;  // the byte being programmed, or the first byte of the blocks being erased
  UINT64 Size;     // 1, or the bytes of the blocks being erased
};

class PowerCutInjector {
 public:
  // Replaces any armed cut.
  void Arm(const PowerCutPlan& plan);
  void Disarm() { armed_.reset(); }
  bool Armed() const { return armed_.has_value(); }

  // Asked before each byte program and before each erase of at least one
  // block; true when the cut hits this one (the cut is then no longer armed).
  bool HitsNextByte();
  bool HitsNextErase();
  // As `count` calls of HitsNextByte that all return false, when none of
  // them would hit; else false and nothing counted.
  bool PassBytes(std::uint64_t count);

  // The interrupted operation's result. PartlyProgram clears a subset of the
  // bits that programming `wanted` over `old` would clear; PartlyErase turns a
  // subset of the 0 bits of `blocks` back to 1, block by block.
  UINT8 PartlyProgram(UINT8 old, UINT8 wanted);
  void PartlyErase(std::span<UINT8> blocks, std::size_t blockSize);

 private:
  bool Hits(PowerCutTrigger trigger);

  std::optional<PowerCutPlan> armed_;
  std::uint64_t remaining_ = 0;
  CutDamage damage_ = CutDamage::RandomBits;
  std::mt19937_64 random_;  // its output sequence is fixed by the standard, so seeds reproduce anywhere
};

}  // namespace host
