/*
 * Predicts how variable writes, locks and reads turn out, from the values held so far, the locks
 * taken and the current phase. Set only computes a status and a resulting value; the state changes
 * when the caller hands that value to Apply, so a write that ran out of room leaves the model
 * untouched. One request can break several rules, and the first check it fails decides the status,
 * so the order of the checks is part of the prediction. Reboot ends both phases and drops the
 * locks and volatile values.
 */
#include "fuzz/request_sequence_model.h"

#include <string_view>

#include "uefi/efi_status.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace nvfuzz {
namespace {

constexpr EFI_GUID kFirstGuid = MakeGuid("0E7A4C91-2B5D-4E38-8F16-C9D3A7B54E02");
constexpr EFI_GUID kSecondGuid = MakeGuid("B41F6D2E-93C7-4A05-A1E8-5D70F2C6938B");

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 HR = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr UINT32 AW = EFI_VARIABLE_APPEND_WRITE;

// A record's header, GUID and trailer bytes, generously counted.
constexpr std::size_t kRecordOverhead = 64;

std::size_t NameBytes(std::size_t variable) {
  return 2 * (std::u16string_view(kSequenceVariableTable[variable].Name).size() + 1);
}

}  // namespace

// Fuzz inputs choose a row by a three-bit index, so reordering the rows changes what saved inputs
// mean.
const SequenceVariable kSequenceVariableTable[kSequenceVariables] = {
    {u"A", kFirstGuid, false},
    {u"a", kFirstGuid, false},
    {u"A", kSecondGuid, false},
    {u"Sequence", kFirstGuid, false},
    {u"AVariableNameOfFortyCharactersAndMoreToo", kSecondGuid, false},
    {u"BootOrder", EFI_GLOBAL_VARIABLE, true},
    {u"Boot0001", EFI_GLOBAL_VARIABLE, true},
    {u"Boot000a", EFI_GLOBAL_VARIABLE, true},
};

bool SequenceModel::RoomCertain(std::size_t variable, bool nonVolatile, std::size_t newSize) const {
  std::size_t used = NameBytes(variable) + newSize + kRecordOverhead;
  for (std::size_t i = 0; i < kSequenceVariables; ++i) {
    const std::optional<ModelValue>& held = values_[i];
    // The variable's own old value is not counted because `newSize` is already its full final
    // size, appended bytes included. Values in the other store take no room here.
    if (i == variable || !held || ((held->Attributes & NV) != 0) != nonVolatile) continue;
    used += NameBytes(i) + held->Data.size() + kRecordOverhead;
  }
  return used <= room_[nonVolatile ? 0 : 1];
}

ExpectedWrite SequenceModel::Set(std::size_t variable, UINT32 attributes,
                                 const std::vector<std::uint8_t>& data) const {
  const std::optional<ModelValue>& held = values_[variable];
  const auto refused = [&](EFI_STATUS status) { return ExpectedWrite{status, held, false}; };
  const bool append = (attributes & AW) != 0;

  // The parameter checks, in the order the driver makes them.
  if ((attributes & ~UINT32{0x7F}) != 0) return refused(EFI_INVALID_PARAMETER);
  if ((attributes & RT) != 0 && (attributes & BS) == 0) return refused(EFI_INVALID_PARAMETER);
  if (atRuntime_ && attributes != 0 && ((attributes & NV) == 0 || (attributes & RT) == 0)) {
    return refused(EFI_INVALID_PARAMETER);
  }
  // An append of no bytes is not a removal: it keeps the held data. Attributes without BS remove
  // whatever the data.
  const bool remove = (attributes & BS) == 0 || (!append && data.empty());
  if (!remove) {
    // Global variables take only the attributes of their table row; a
    // hardware error record needs its own GUID and name.
    if (kSequenceVariableTable[variable].Global && (attributes & ~AW) != (NV | BS | RT)) {
      return refused(EFI_INVALID_PARAMETER);
    }
    if ((attributes & HR) != 0) return refused(EFI_INVALID_PARAMETER);
  }
  // Comes after the parameter checks, so bad attributes on a locked variable still give
  // EFI_INVALID_PARAMETER. It also covers removals, even of an absent variable.
  if (readyToLock_ && locked_[variable]) return refused(EFI_WRITE_PROTECTED);

  if (held) {
    if (atRuntime_ && (held->Attributes & RT) == 0) return refused(EFI_INVALID_PARAMETER);
    // A variable does not move between the volatile and non-volatile stores.
    if ((attributes & BS) != 0 && (attributes & NV) != (held->Attributes & NV)) {
      return refused(EFI_INVALID_PARAMETER);
    }
  }
  if (remove) {
    if (!held) return refused(EFI_NOT_FOUND);
    if (atRuntime_ && (held->Attributes & NV) == 0) return refused(EFI_INVALID_PARAMETER);
    return {EFI_SUCCESS, std::nullopt, false};
  }
  // Checked after removals have returned, so a removal by empty data may differ from the held
  // value in RT.
  if (held && (held->Attributes & RT) != (attributes & RT)) return refused(EFI_INVALID_PARAMETER);

  ModelValue after{attributes & (NV | BS | RT), {}};
  if (held && append) after.Data = held->Data;
  after.Data.insert(after.Data.end(), data.begin(), data.end());
  // Worked out before the return moves `after` away, while its data size can still be read.
  const bool roomCertain = RoomCertain(variable, (attributes & NV) != 0, after.Data.size());
  return {EFI_SUCCESS, std::move(after), !roomCertain};
}

EFI_STATUS SequenceModel::Lock(std::size_t variable) {
  if (readyToLock_) return EFI_ACCESS_DENIED;
  locked_[variable] = true;
  return EFI_SUCCESS;
}

void SequenceModel::Reboot() {
  for (std::optional<ModelValue>& value : values_) {
    if (value && (value->Attributes & NV) == 0) value.reset();
  }
  locked_ = {};
  readyToLock_ = false;
  atRuntime_ = false;
}

// A value hidden at runtime is still held: Set refuses to write it, and a non-volatile one is
// visible again after Reboot.
std::optional<ModelValue> SequenceModel::Visible(std::size_t variable) const {
  const std::optional<ModelValue>& held = values_[variable];
  if (!held || (atRuntime_ && (held->Attributes & RT) == 0)) return std::nullopt;
  return held;
}

}  // namespace nvfuzz
