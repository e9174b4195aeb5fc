// The non-SMM variable driver as the SMM driver meets it at start-up: its boot-
// time variable service in the runtime-services slots, its copies of the main
// and volatile store images in ordinary memory, the descriptors and the state
// block that locate them, the two sync bytes, the handler-ready callback, and
// the "NvramMailBox" variable that hands all of it over.
//
// Everything lives on the host heap, outside the emulated SMRAM. The services
// are EFIAPI functions without a context pointer, so they reach the one active
// instance: only one may exist at a time, on the active SmmPlatform.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/nonsmm/boot_variable_service.h"
#include "host/smm/smm_platform.h"
#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/state_block.h"

namespace host {

inline constexpr CHAR16 kNvramMailboxName[] = u"NvramMailBox";

// The value of "NvramMailBox": three addresses in non-SMM memory.
struct NvramMailboxValue {
  UINT64 NonSmmState;           // the 0x300-byte state block
  UINT64 HandlerReadyCallback;  // EFI_STATUS EFIAPI (void), called once the SMI handler is up
  UINT64 SyncFlags;             // the two sync bytes
};
static_assert(sizeof(NvramMailboxValue) == 24);
static_assert(offsetof(NvramMailboxValue, HandlerReadyCallback) == 8);
static_assert(offsetof(NvramMailboxValue, SyncFlags) == 16);

using HandlerReadyFunction = EFI_STATUS(EFIAPI*)();

struct NonSmmDriverOptions {
  UINT64 MainSize = 0x30000;              // size of the main store, and so of its copy
  UINT32 MainHeaderSize = 0;              // HeaderSize of the main descriptor
  std::vector<std::uint8_t> MainImage{};  // first bytes of the main copy; the rest 0xFF
  UINT64 VolatileSize = 0x10000;
  std::vector<std::uint8_t> VolatileImage{};  // first bytes of the volatile copy; the rest 0xFF
  bool PublishMailbox = true;                 // without it the SMM driver finds no mailbox
  EFI_STATUS HandlerReadyStatus = EFI_SUCCESS;
};

class NonSmmVariableDriver {
 public:
  // Builds the copies, descriptors, state block and sync bytes, publishes the
  // mailbox (when asked) and takes the GetVariable, GetNextVariableName and
  // SetVariable slots of `platform`'s runtime services.
  // Throws std::logic_error when another instance is alive, std::invalid_argument
  // when an image is larger than its copy or a copy cannot hold its GUID table
  // entry past the header.
  NonSmmVariableDriver(SmmPlatform& platform, const NonSmmDriverOptions& options = {});
  // Puts back each slot that still holds this driver's service; a slot that
  // another driver has taken over since is left to it.
  ~NonSmmVariableDriver();
  NonSmmVariableDriver(const NonSmmVariableDriver&) = delete;
  NonSmmVariableDriver& operator=(const NonSmmVariableDriver&) = delete;

  // The instance that the services and the callback reach, or null.
  static NonSmmVariableDriver* Active() { return active_; }

  // --- Boot-time variables ---
  BootVariableService& Variables() { return variables_; }
  bool HasVariable(std::u16string_view name, const EFI_GUID& guid) const {
    return variables_.Has(name, guid);
  }
  // Stores any value under any attributes, e.g. a mailbox of the wrong size.
  void SetRawVariable(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                      std::span<const std::uint8_t> data) {
    variables_.SetRaw(name, guid, attributes, data);
  }
  // (Re)publishes Mailbox() as "NvramMailBox", a boot-service variable.
  void PublishMailbox();
  // The 24 bytes this driver publishes, and the same as fields.
  std::array<std::uint8_t, sizeof(NvramMailboxValue)> Mailbox() const;
  NvramMailboxValue MailboxFields() const;

  // --- What the mailbox points at ---
  std::span<std::uint8_t> MainCopy() { return {Bytes(main_), mainSize_}; }
  std::span<std::uint8_t> VolatileCopy() { return {Bytes(volatile_), volatileSize_}; }
  // [0] non-zero: the copies are invalid; [1] MIRROR_..._REFRESHED bits.
  std::uint8_t* SyncFlags() { return handOff_->SyncFlags; }
  // The state block and the descriptors it points at. Tests change them to hand
  // over a damaged layout: a Base inside SMRAM, a Size that does not match, or
  // MainStore/VolatileStore pointing elsewhere.
  VariableStateBlock& StateBlock() { return handOff_->State; }
  VariableStore& MainDescriptor() { return handOff_->Main; }
  VariableStore& VolatileDescriptor() { return handOff_->Volatile; }

  // --- Handler-ready callback ---
  static EFI_STATUS EFIAPI HandlerReady();
  std::uint64_t HandlerReadyCalls() const { return handlerReadyCalls_; }
  void SetHandlerReadyStatus(EFI_STATUS status) { handlerReadyStatus_ = status; }

 private:
  static inline NonSmmVariableDriver* active_ = nullptr;

  static EFI_STATUS EFIAPI GetVariable(CHAR16* name, EFI_GUID* guid, UINT32* attributes,
                                       UINTN* dataSize, VOID* data);
  static EFI_STATUS EFIAPI GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid);
  static EFI_STATUS EFIAPI SetVariable(CHAR16* name, EFI_GUID* guid, UINT32 attributes,
                                       UINTN dataSize, VOID* data);

  // One heap block, 8-aligned throughout.
  struct HandOffArea {
    VariableStateBlock State;
    VariableStore Main;
    VariableStore Volatile;
    alignas(8) std::uint8_t SyncFlags[2];
  };

  // Whole 8-byte words, so that a copy starts and ends 8-aligned.
  using Copy = std::vector<std::uint64_t>;
  static Copy MakeCopy(UINT64 size, const std::vector<std::uint8_t>& image, const char* what);
  static std::uint8_t* Bytes(Copy& copy) { return reinterpret_cast<std::uint8_t*>(copy.data()); }

  EFI_RUNTIME_SERVICES& runtime_;
  EFI_GET_VARIABLE previousGetVariable_;
  EFI_GET_NEXT_VARIABLE_NAME previousGetNextVariableName_;
  EFI_SET_VARIABLE previousSetVariable_;

  BootVariableService variables_;
  UINT64 mainSize_;
  UINT64 volatileSize_;
  Copy main_;
  Copy volatile_;
  std::unique_ptr<HandOffArea> handOff_;
  std::uint64_t handlerReadyCalls_ = 0;
  EFI_STATUS handlerReadyStatus_;
};

}  // namespace host
