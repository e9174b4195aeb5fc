/*
 * Counts byte programs or erases down to one armed cut, then works out what the interrupted
 * operation leaves behind. Arm loads the countdown, damage mode and generator; a hit disarms the
 * cut, and PartlyProgram or PartlyErase then gives the result. Damage mode and generator are kept
 * apart from the plan because they are still needed after the hit has cleared it.
 */
#include "host/flash/power_cut_injector.h"

#include <stdexcept>

namespace host {

void PowerCutInjector::Arm(const PowerCutPlan& plan) {
  if (plan.Trigger == PowerCutTrigger::DuringErase && plan.Count == 0) {
    throw std::invalid_argument("PowerCutPlan: DuringErase counts erases from 1");
  }
  armed_ = plan;
  remaining_ = plan.Count;
  damage_ = plan.Damage;
  random_.seed(plan.Seed);
}

bool PowerCutInjector::Hits(PowerCutTrigger trigger) {
  if (!armed_ || armed_->Trigger != trigger) return false;
  // Count 2 lets two byte programs pass and hits the third, but hits the second erase, since
  // erases decrement before testing. Arm's refusal of 0 keeps that decrement from wrapping.
  if (trigger == PowerCutTrigger::AfterProgrammedBytes) {
    if (remaining_ != 0) {
      --remaining_;
      return false;
    }
  } else if (--remaining_ != 0) {
    return false;
  }
  armed_.reset();
  return true;
}

bool PowerCutInjector::HitsNextByte() { return Hits(PowerCutTrigger::AfterProgrammedBytes); }

bool PowerCutInjector::PassBytes(std::uint64_t count) {
  if (!armed_ || armed_->Trigger != PowerCutTrigger::AfterProgrammedBytes) return true;
  // With 5 left, 5 bytes pass and the next one hits; 6 are refused with the countdown untouched.
  if (remaining_ < count) return false;
  remaining_ -= count;
  return true;
}

bool PowerCutInjector::HitsNextErase() { return Hits(PowerCutTrigger::DuringErase); }

UINT8 PowerCutInjector::PartlyProgram(UINT8 old, UINT8 wanted) {
  // Old 0xF0 and wanted 0x3C give 0xC0: a 0 bit can't be set here.
  const auto toClear = static_cast<UINT8>(old & ~wanted);
  UINT8 cleared = 0;
  switch (damage_) {
    case CutDamage::NoBits: cleared = 0; break;
    case CutDamage::AllBits: cleared = toClear; break;
    case CutDamage::RandomBits: cleared = static_cast<UINT8>(toClear & random_()); break;
  }
  return static_cast<UINT8>(old & ~cleared);
}

void PowerCutInjector::PartlyErase(std::span<UINT8> blocks, std::size_t blockSize) {
  if (damage_ == CutDamage::NoBits) return;
  if (damage_ == CutDamage::AllBits) {
    for (UINT8& byte : blocks) byte = 0xFF;
    return;
  }
  // Each block got somewhere in its erase: a 0 bit reads 1 again with a
  // probability drawn per block.
  for (std::size_t start = 0; start < blocks.size(); start += blockSize) {
    // The top 53 bits, scaled, give a double in [0, 1).
    const double progress = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    for (std::size_t i = start; i < start + blockSize && i < blocks.size(); ++i) {
      UINT8 byte = blocks[i];
      for (unsigned bit = 0; bit < 8; ++bit) {
        const auto mask = static_cast<UINT8>(1u << bit);
        if ((byte & mask) != 0) continue;
        if (static_cast<double>(random_() >> 11) * 0x1.0p-53 < progress) byte |= mask;
      }
      blocks[i] = byte;
    }
  }
}

}  // namespace host
