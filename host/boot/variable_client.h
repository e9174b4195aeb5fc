// The variable services as code outside SMM reaches them: each call lays out
// its communication block byte for byte, delivers it through the emulated SMM
// core, and reads the answer back from the block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/boot/booted_machine.h"

namespace host {

// A raw request's outcome: no answer (the block came back unchanged) or the
// status at offset 0, and the block as the driver left it. The buffer is the
// only channel: an answer that leaves every byte as it was (a function code
// equal to the status it earns) reads as no answer.
struct SmiReply {
  bool Answered;
  EFI_STATUS Status;
  std::vector<std::uint8_t> Block;
};

struct QueryReply {
  UINT64 MaximumVariableStorageSize;
  UINT64 RemainingVariableStorageSize;
  UINT64 MaximumVariableSize;
};

class VariableClient {
 public:
  explicit VariableClient(BootedMachine& machine) : machine_(machine) {}

  // GetVariable: asks with `room` bytes; on EFI_BUFFER_TOO_SMALL, *data gets
  // no bytes and *neededSize (when given) the size needed.
  EFI_STATUS Get(const std::u16string& name, const EFI_GUID& guid, UINT32* attributes,
                 std::vector<std::uint8_t>* data, UINT64 room = 0x10000,
                 UINT64* neededSize = nullptr);
  EFI_STATUS Set(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                 const std::vector<std::uint8_t>& data);
  // GetNextVariableName from (*name, *guid); "" starts the walk. A name longer
  // than `room` allows is asked for again with the room the driver names.
  EFI_STATUS Next(std::u16string* name, EFI_GUID* guid, UINT64 room = 1024);
  EFI_STATUS Query(UINT32 attributes, QueryReply* reply);
  EFI_STATUS Lock(const std::u16string& name, const EFI_GUID& guid);
  EFI_STATUS ExitBootServices();
  SmiReply Raw(const std::vector<std::uint8_t>& block);

  // Every variable, in the order GetNextVariableName gives them.
  struct Listed {
    std::u16string Name;
    EFI_GUID Guid;
  };
  EFI_STATUS List(std::vector<Listed>* variables);

 private:
  BootedMachine& machine_;
};

}  // namespace host
