/*
 * Turns variable service calls into communication SMIs and decodes what comes back. Each request
 * is built as a flat byte block, a header followed by the name and any data, and goes through Raw,
 * which hands it to the booted machine and decides whether the driver answered. The driver replies
 * in the same block, so results are read back at the offsets the request was laid out with. A
 * request without an answer yields EFI_NOT_STARTED, which keeps it apart from a status the driver
 * returned. List is a loop over Next.
 */
#include "host/boot/variable_client.h"

#include <cstring>

#include "variable_smm/variable_smi_handler.h"

namespace host {
namespace {

using Block = std::vector<std::uint8_t>;

// Copies bytes because a field in a byte vector need not be aligned for T. T sets the width
// written, so the value must have the field's own type, and the block must already be large
// enough.
template <typename T>
void Put(Block& block, std::size_t offset, const T& value) {
  std::memcpy(block.data() + offset, &value, sizeof(T));
}
template <typename T>
T Take(const Block& block, std::size_t offset) {
  T value{};
  std::memcpy(&value, block.data() + offset, sizeof(T));
  return value;
}

// The extra zeroed character is the terminator: "AB" gives 6 bytes and an empty name gives 2.
Block NameBytes(const std::u16string& name) {
  Block bytes((name.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), name.data(), name.size() * 2);
  return bytes;
}

// `dataSize` is separate from `data` so that a read can reserve an empty area for the answer;
// `data` must not be longer than it. For "AB" and a `dataSize` of 4 the block is the header, 6
// name bytes and 4 data bytes.
Block VariableBlock(UINT64 function, const std::u16string& name, const EFI_GUID& guid,
                    UINT32 attributes, UINT64 dataSize, const Block& data) {
  const Block nameBytes = NameBytes(name);
  Block block(sizeof(SmiVariableHeader) + nameBytes.size() + dataSize, 0);
  Put(block, offsetof(SmiVariableHeader, Function), function);
  Put(block, offsetof(SmiVariableHeader, VendorGuid), guid);
  Put(block, offsetof(SmiVariableHeader, Attributes), attributes);
  Put(block, offsetof(SmiVariableHeader, NameSize), UINT64{nameBytes.size()});
  Put(block, offsetof(SmiVariableHeader, DataSize), dataSize);
  std::memcpy(block.data() + sizeof(SmiVariableHeader), nameBytes.data(), nameBytes.size());
  if (!data.empty()) {
    std::memcpy(block.data() + sizeof(SmiVariableHeader) + nameBytes.size(), data.data(), data.size());
  }
  return block;
}

Block NameBlock(UINT64 function, const std::u16string& name, const EFI_GUID& guid, UINT64 room) {
  const Block nameBytes = NameBytes(name);
  // NameSize announces the whole area, not the name's length, since the reply's name is written
  // over the request's. The area never shrinks below the name: "AB" with a room of 0 still gets 6
  // bytes.
  const std::size_t area = std::max<std::size_t>(room, nameBytes.size());
  Block block(sizeof(SmiNameHeader) + area, 0);
  Put(block, offsetof(SmiNameHeader, Function), function);
  Put(block, offsetof(SmiNameHeader, NameSize), UINT64{area});
  Put(block, offsetof(SmiNameHeader, VendorGuid), guid);
  std::memcpy(block.data() + sizeof(SmiNameHeader), nameBytes.data(), nameBytes.size());
  return block;
}

}  // namespace

SmiReply VariableClient::Raw(const Block& block) {
  Block answer = machine_.Communicate(block);
  // An unchanged block means that nobody answered. The size test keeps the 8-byte status read
  // inside the block.
  const bool answered = answer != block && answer.size() >= sizeof(UINT64);
  // A buffer that is not 8-byte aligned is answered at its first boundary;
  // the host always delivers aligned buffers, so the status is at offset 0.
  const EFI_STATUS status = answered ? Take<UINT64>(answer, 0) : EFI_NOT_STARTED;
  return {answered, status, std::move(answer)};
}

// `room` is the space offered for the data. Size and attributes are passed on for any answered
// status, so a caller can learn the size needed from a refusal; `data` ends up empty unless the
// read succeeded.
EFI_STATUS VariableClient::Get(const std::u16string& name, const EFI_GUID& guid,
                               UINT32* attributes, Block* data, UINT64 room, UINT64* neededSize) {
  const Block block = VariableBlock(SMI_GET_VARIABLE, name, guid, 0, room, {});
  const SmiReply reply = Raw(block);
  if (!reply.Answered) return EFI_NOT_STARTED;
  const UINT64 size = Take<UINT64>(reply.Block, offsetof(SmiVariableHeader, DataSize));
  if (neededSize != nullptr) *neededSize = size;
  if (attributes != nullptr) *attributes = Take<UINT32>(reply.Block, offsetof(SmiVariableHeader, Attributes));
  if (data != nullptr) {
    data->clear();
    // The block has only `room` bytes after the name, so a larger reported size must not be used
    // as a copy length.
    if (reply.Status == EFI_SUCCESS && size <= room) {
      const std::size_t at = sizeof(SmiVariableHeader) + (name.size() + 1) * 2;
      data->assign(reply.Block.begin() + static_cast<std::ptrdiff_t>(at),
                   reply.Block.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
  }
  return reply.Status;
}

EFI_STATUS VariableClient::Set(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                               const Block& data) {
  const SmiReply reply = Raw(VariableBlock(SMI_SET_VARIABLE, name, guid, attributes, data.size(), data));
  return reply.Answered ? reply.Status : EFI_NOT_STARTED;
}

// `name` and `guid` are both input and output: they give the position to continue from and are
// replaced only on success.
EFI_STATUS VariableClient::Next(std::u16string* name, EFI_GUID* guid, UINT64 room) {
  SmiReply reply = Raw(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, *name, *guid, room));
  if (!reply.Answered) return EFI_NOT_STARTED;
  if (reply.Status == EFI_BUFFER_TOO_SMALL) {
    // Once more with the room the driver asked for, as a caller would.
    const UINT64 needed = Take<UINT64>(reply.Block, offsetof(SmiNameHeader, NameSize));
    // A larger buffer was refused without a larger size being asked for, so a second try would
    // change nothing.
    if (needed <= room) return reply.Status;
    reply = Raw(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, *name, *guid, needed));
    if (!reply.Answered) return EFI_NOT_STARTED;
  }
  if (reply.Status != EFI_SUCCESS) return reply.Status;
  const UINT64 size = Take<UINT64>(reply.Block, offsetof(SmiNameHeader, NameSize));
  std::u16string next;
  // The bound leaves out the last character, the terminator: a size of 6 reads two characters, and
  // 0 or 2 reads none. An earlier zero ends the name too.
  for (std::size_t i = 0; i + 1 < size / 2; ++i) {
    const auto unit = Take<char16_t>(reply.Block, sizeof(SmiNameHeader) + 2 * i);
    if (unit == 0) break;
    next.push_back(unit);
  }
  *name = next;
  *guid = Take<EFI_GUID>(reply.Block, offsetof(SmiNameHeader, VendorGuid));
  return EFI_SUCCESS;
}

// Starts from the empty name, which begins a walk, and feeds each result into the next call.
// EFI_NOT_FOUND is the normal end and becomes success; on any other status the entries gathered so
// far stay in the list.
EFI_STATUS VariableClient::List(std::vector<Listed>* variables) {
  variables->clear();
  std::u16string name;
  EFI_GUID guid{};
  for (;;) {
    const EFI_STATUS status = Next(&name, &guid);
    if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
    if (status != EFI_SUCCESS) return status;
    variables->push_back({name, guid});
    if (variables->size() > 100000) return EFI_ABORTED;  // a walk that never ends
  }
}

// `out` is filled from any answered reply, even one with an error status, so check the status
// before using the numbers. Without an answer it is left untouched.
EFI_STATUS VariableClient::Query(UINT32 attributes, QueryReply* out) {
  Block block(sizeof(SmiQueryBlock), 0);
  Put(block, offsetof(SmiQueryBlock, Function), SMI_QUERY_VARIABLE_INFO);
  Put(block, offsetof(SmiQueryBlock, Attributes), attributes);
  const SmiReply reply = Raw(block);
  if (!reply.Answered) return EFI_NOT_STARTED;
  out->MaximumVariableStorageSize = Take<UINT64>(reply.Block, offsetof(SmiQueryBlock, MaximumVariableStorageSize));
  out->RemainingVariableStorageSize =
      Take<UINT64>(reply.Block, offsetof(SmiQueryBlock, RemainingVariableStorageSize));
  out->MaximumVariableSize = Take<UINT64>(reply.Block, offsetof(SmiQueryBlock, MaximumVariableSize));
  return reply.Status;
}

EFI_STATUS VariableClient::Lock(const std::u16string& name, const EFI_GUID& guid) {
  // No name comes back, so a room of 0 makes the area exactly the name and its terminator.
  const SmiReply reply = Raw(NameBlock(SMI_REQUEST_VARIABLE_LOCK, name, guid, 0));
  return reply.Answered ? reply.Status : EFI_NOT_STARTED;
}

EFI_STATUS VariableClient::ExitBootServices() {
  // The function code is the whole request. Its 8 bytes are also the least that Raw accepts as an
  // answer, as the status comes back in their place.
  Block block(sizeof(UINT64), 0);
  Put(block, 0, SMI_EXIT_BOOT_SERVICES);
  const SmiReply reply = Raw(block);
  return reply.Answered ? reply.Status : EFI_NOT_STARTED;
}

}  // namespace host
