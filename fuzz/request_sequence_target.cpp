// libFuzzer target: a sequence of requests and phase changes on one booted
// platform, each answer checked against SequenceModel (request_sequence_model.h).
//
// An input is a list of requests, each an operation byte (kind = byte % 8)
// and its arguments:
//   0, 1, 2  SetVariable: a byte (variable: low three bits; attributes: high
//            four bits, kSetAttributes), a length byte, then the data (cut
//            to what is left)
//   3        GetVariable: a variable byte and the room given for the data
//   4        a whole GetNextVariableName walk
//   5        QueryVariableInfo: an attribute byte (kSetAttributes)
//   6        RequestVariableLock: a variable byte
//   7        a phase change, (byte >> 3) % 3: SMM ready-to-lock, exit boot
//            services, a reboot (a power cycle on what flash holds)
//
// After every request each variable of the model reads what the model says;
// a walk lists each visible variable once and no hidden one, and leaves every
// variable outside the model as it was. After the last request every store
// walks cleanly, every name reads back and flash saw no misuse.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/request_sequence_model.h"
#include "fuzz/served_variables.h"
#include "fuzz/store_image_readers.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/flash/nor_flash.h"
#include "maintenance/status_codes.h"
#include "store/state_block.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT64 kRegionSize = 0x10000;
constexpr std::size_t kMaxRequests = 48;

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 AW = EFI_VARIABLE_APPEND_WRITE;
constexpr UINT32 kSetAttributes[16] = {
    NV | BS | RT, BS | RT, NV | BS, BS, NV | BS | RT | AW, BS | RT | AW, NV | BS | AW, BS | AW,
    0,            NV,      NV | RT, RT, NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD,
    NV | BS | RT | 0x80,   NV | BS | RT, NV | BS | RT | AW,
};

// The platform after its first boot (the defaults applied); every input
// starts from a power-on on that flash.
struct Platform {
  host::NorFlash Flash{2 * kRegionSize};
  host::BootedMachine Machine{Flash, nvfuzz::SmallMachine(kRegionSize)};
  host::VariableClient Client{Machine};
  std::vector<std::uint8_t> Booted;
  std::array<std::size_t, 2> Room{};
};

Platform& ThePlatform() {
  static Platform* const platform = [] {
    auto* made = new Platform;
    FUZZ_CHECK(made->Machine.Boot() == EFI_SUCCESS);
    made->Booted = made->Flash.Snapshot();
    // Half of what each store has left: room the variables of an input have
    // for certain, whatever dead records a reclaim must first clear away.
    host::QueryReply reply{};
    FUZZ_CHECK(made->Client.Query(NV | BS | RT, &reply) == EFI_SUCCESS);
    made->Room[0] = static_cast<std::size_t>(reply.RemainingVariableStorageSize / 2);
    FUZZ_CHECK(made->Client.Query(BS | RT, &reply) == EFI_SUCCESS);
    made->Room[1] = static_cast<std::size_t>(reply.RemainingVariableStorageSize / 2);
    return made;
  }();
  return *platform;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}
  bool Byte(std::uint8_t* out) {
    if (at_ >= input_.size()) return false;
    *out = input_[at_++];
    return true;
  }
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    count = std::min(count, input_.size() - at_);
    std::vector<std::uint8_t> bytes(input_.begin() + static_cast<std::ptrdiff_t>(at_),
                                    input_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return bytes;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

const nvfuzz::SequenceVariable& VariableOf(std::size_t index) {
  return nvfuzz::kSequenceVariableTable[index];
}

bool InModel(const nvfuzz::ServedKey& key) {
  for (const auto& variable : nvfuzz::kSequenceVariableTable) {
    if (key == nvfuzz::KeyOf(variable.Name, variable.Guid)) return true;
  }
  return false;
}

nvfuzz::ServedVariables Others(const nvfuzz::ServedVariables& served) {
  nvfuzz::ServedVariables others;
  for (const auto& [key, value] : served) {
    if (!InModel(key)) others.emplace(key, value);
  }
  return others;
}

// Every variable of the model reads what the model says.
void CheckModel(host::VariableClient& client, const nvfuzz::SequenceModel& model) {
  for (std::size_t i = 0; i < nvfuzz::kSequenceVariables; ++i) {
    UINT32 attributes = 0;
    std::vector<std::uint8_t> data;
    const EFI_STATUS status = client.Get(VariableOf(i).Name, VariableOf(i).Guid, &attributes, &data);
    const std::optional<nvfuzz::ModelValue> expected = model.Visible(i);
    if (!expected) {
      FUZZ_CHECK(status == EFI_NOT_FOUND);
      continue;
    }
    FUZZ_CHECK(status == EFI_SUCCESS);
    FUZZ_CHECK(attributes == expected->Attributes && data == expected->Data);
  }
}

// A walk lists each visible variable of the model once (ReadServedVariables
// refuses a name listed twice) and none that is hidden.
void CheckWalk(const nvfuzz::ServedVariables& served, const nvfuzz::SequenceModel& model) {
  for (std::size_t i = 0; i < nvfuzz::kSequenceVariables; ++i) {
    const auto found = served.find(nvfuzz::KeyOf(VariableOf(i).Name, VariableOf(i).Guid));
    const std::optional<nvfuzz::ModelValue> expected = model.Visible(i);
    if ((found != served.end()) != expected.has_value()) {
      std::fprintf(stderr, "variable %zu: %s by the walk, %s by the model\n", i,
                   found != served.end() ? "listed" : "not listed",
                   expected ? "visible" : "absent or hidden");
    }
    FUZZ_CHECK((found != served.end()) == expected.has_value());
    FUZZ_CHECK(!expected || (found->second.Attributes == expected->Attributes &&
                             found->second.Data == expected->Data));
  }
}

struct Sequence {
  host::BootedMachine& Machine;
  host::VariableClient& Client;
  nvfuzz::SequenceModel Model;
  nvfuzz::ServedVariables Others;  // as last read, outside the model
  bool OthersMayHaveGone = false;  // a reclaim dropped variables since
};

void SetVariable(Sequence& sequence, Reader& reader, std::uint8_t) {
  std::uint8_t which = 0, length = 0;
  if (!reader.Byte(&which) || !reader.Byte(&length)) return;
  const std::vector<std::uint8_t> data = reader.Bytes(length);
  const std::size_t index = which & 7;
  const UINT32 attributes = kSetAttributes[which >> 4];
  const nvfuzz::ExpectedWrite expected = sequence.Model.Set(index, attributes, data);

  sequence.Machine.Platform().StatusCodes().Clear();
  const EFI_STATUS status =
      sequence.Client.Set(VariableOf(index).Name, VariableOf(index).Guid, attributes, data);
  if (status == EFI_OUT_OF_RESOURCES && expected.RoomMayRunOut) return;
  FUZZ_CHECK(status == expected.Status);
  if (status == EFI_SUCCESS) sequence.Model.Apply(index, expected.After);
  if (sequence.Machine.Platform().StatusCodes().Count(NVRAM_RECLAIM_DROPPED_TYPE,
                                                      NVRAM_RECLAIM_DROPPED) != 0) {
    // Only a write the model let run out of room may make a reclaim drop
    // other variables; the model's non-global ones may be among them.
    FUZZ_CHECK(expected.RoomMayRunOut);
    sequence.OthersMayHaveGone = true;
    for (std::size_t i = 0; i < nvfuzz::kSequenceVariables; ++i) {
      if (i == index || VariableOf(i).Global) continue;
      if (sequence.Client.Get(VariableOf(i).Name, VariableOf(i).Guid, nullptr, nullptr) ==
          EFI_NOT_FOUND) {
        sequence.Model.Apply(i, std::nullopt);
      }
    }
  }
}

void GetVariable(Sequence& sequence, Reader& reader, std::uint8_t) {
  std::uint8_t which = 0, room = 0;
  if (!reader.Byte(&which) || !reader.Byte(&room)) return;
  const std::size_t index = which & 7;
  UINT32 attributes = 0;
  std::vector<std::uint8_t> data;
  UINT64 needed = 0;
  const EFI_STATUS status = sequence.Client.Get(VariableOf(index).Name, VariableOf(index).Guid,
                                                &attributes, &data, room, &needed);
  const std::optional<nvfuzz::ModelValue> expected = sequence.Model.Visible(index);
  if (!expected) {
    FUZZ_CHECK(status == EFI_NOT_FOUND);
    return;
  }
  FUZZ_CHECK(needed == expected->Data.size() && attributes == expected->Attributes);
  if (room < expected->Data.size()) {
    FUZZ_CHECK(status == EFI_BUFFER_TOO_SMALL && data.empty());
  } else {
    FUZZ_CHECK(status == EFI_SUCCESS && data == expected->Data);
  }
}

void Walk(Sequence& sequence, Reader&, std::uint8_t) {
  const nvfuzz::ServedVariables served = nvfuzz::ReadServedVariables(sequence.Client);
  CheckWalk(served, sequence.Model);
  const nvfuzz::ServedVariables others = Others(served);
  for (const auto& [key, value] : sequence.Others) {
    const auto now = others.find(key);
    FUZZ_CHECK(now != others.end() ? now->second == value : sequence.OthersMayHaveGone);
  }
  for (const auto& [key, value] : others) FUZZ_CHECK(sequence.Others.count(key) != 0);
  sequence.Others = others;
  sequence.OthersMayHaveGone = false;
}

void QueryVariableInfo(Sequence& sequence, Reader& reader, std::uint8_t) {
  std::uint8_t which = 0;
  if (!reader.Byte(&which)) return;
  host::QueryReply reply{};
  if (sequence.Client.Query(kSetAttributes[which % 16], &reply) != EFI_SUCCESS) return;
  FUZZ_CHECK(reply.RemainingVariableStorageSize <= reply.MaximumVariableStorageSize);
  FUZZ_CHECK(reply.MaximumVariableSize <= reply.MaximumVariableStorageSize);
}

void RequestLock(Sequence& sequence, Reader& reader, std::uint8_t) {
  std::uint8_t which = 0;
  if (!reader.Byte(&which)) return;
  const std::size_t index = which & 7;
  const EFI_STATUS expected = sequence.Model.Lock(index);
  FUZZ_CHECK(sequence.Client.Lock(VariableOf(index).Name, VariableOf(index).Guid) == expected);
}

// Phase changes may change variables outside the model (the memory overwrite
// controls at ready-to-lock, those hidden at runtime, the volatile ones a boot
// makes): the next walk compares against what they left.
void ChangePhase(Sequence& sequence, Reader&, std::uint8_t operation) {
  switch ((operation >> 3) % 3) {
    case 0:
      sequence.Machine.Platform().SignalSmmReadyToLock();
      sequence.Model.ReadyToLock();
      break;
    case 1:
      FUZZ_CHECK(sequence.Client.ExitBootServices() == EFI_SUCCESS);
      sequence.Model.ExitBootServices();
      break;
    default:
      FUZZ_CHECK(sequence.Machine.Boot() == EFI_SUCCESS);
      sequence.Model.Reboot();
      break;
  }
  sequence.Others = Others(nvfuzz::ReadServedVariables(sequence.Client));
  sequence.OthersMayHaveGone = false;
}

// The request an operation byte names, by its value modulo 8.
using Request = void (*)(Sequence&, Reader&, std::uint8_t operation);
constexpr Request kRequests[8] = {SetVariable, SetVariable,       SetVariable, GetVariable,
                                  Walk,        QueryVariableInfo, RequestLock, ChangePhase};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Platform& platform = ThePlatform();
  platform.Flash.Restore(platform.Booted);
  FUZZ_CHECK(platform.Machine.Boot() == EFI_SUCCESS);
  Sequence sequence{platform.Machine, platform.Client, nvfuzz::SequenceModel(platform.Room),
                    Others(nvfuzz::ReadServedVariables(platform.Client))};
  CheckModel(sequence.Client, sequence.Model);

  Reader reader({data, size});
  std::uint8_t operation = 0;
  for (std::size_t requests = 0; requests < kMaxRequests && reader.Byte(&operation); ++requests) {
    kRequests[operation % 8](sequence, reader, operation);
    CheckModel(sequence.Client, sequence.Model);
  }
  Walk(sequence, reader, 0);

  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) nvfuzz::WalkStore(gStateBlock.StoreList[i]);
  nvfuzz::ReadEveryName(nvfuzz::WalkAllNames());
  FUZZ_CHECK(gStateBlock.ScratchSlotsTaken == 0);
  FUZZ_CHECK(platform.Flash.Violations().empty());
  return 0;
}
