/*
 * Builds the store copies and the block describing them, puts their addresses in a mailbox
 * variable, and points three runtime-service slots at static functions that forward to the active
 * instance's variable set. The constructor goes from checks to copies, descriptors, mailbox and
 * finally the slots, so its own checks throw before a slot has changed. The published addresses
 * lead into memory that the instance owns and end with it. The destructor restores the slots and
 * then clears the active pointer.
 */
#include "host/nonsmm/non_smm_variable_driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/base_memory.h"
#include "store/nvram_guids.h"
#include "store/store_navigation.h"
#include "uefi/variable_attributes.h"

namespace host {
namespace {

// Describes a copy the way the non-SMM driver does once it has opened it, so
// that the store walks can read the copy through the descriptor.
void DescribeCopy(VariableStore& store, std::uint8_t* base, UINT64 size, UINT32 headerSize,
                  UINT8 flags) {
  store = {};
  store.Base = base;
  store.Size = size;
  store.HeaderSize = headerSize;
  store.Flags = flags;
  // Both calls receive nothing but the descriptor, so base, size, header size and flags have to be
  // in place before them.
  InitStoreNavigation(&store);
  FinishStoreScan(&store);
}

}  // namespace

NonSmmVariableDriver::Copy NonSmmVariableDriver::MakeCopy(UINT64 size,
                                                          const std::vector<std::uint8_t>& image,
                                                          const char* what) {
  // The copy below has no bound of its own, so a longer image would run past the buffer.
  if (image.size() > size) {
    throw std::invalid_argument(std::string(what) + " image is larger than its copy");
  }
  // The byte count is rounded up to whole words: 0x30000 bytes take 0x6000 words, and 13 bytes
  // take 2, leaving 3 spare bytes. Words of all ones make each byte that the image does not cover
  // 0xFF.
  Copy copy((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), ~std::uint64_t{0});
  std::copy(image.begin(), image.end(), Bytes(copy));
  return copy;
}

NonSmmVariableDriver::NonSmmVariableDriver(SmmPlatform& platform,
                                           const NonSmmDriverOptions& options)
    : runtime_(platform.RuntimeServices()),
      previousGetVariable_(runtime_.GetVariable),
      previousGetNextVariableName_(runtime_.GetNextVariableName),
      previousSetVariable_(runtime_.SetVariable),
      mainSize_(options.MainSize),
      volatileSize_(options.VolatileSize),
      handlerReadyStatus_(options.HandlerReadyStatus) {
  // Checked before anything is built or installed: the first instance keeps the slots.
  if (active_ != nullptr) throw std::logic_error("another NonSmmVariableDriver is alive");
  // The descriptors place the GUID table's first entry at Base + Size - 16.
  if (options.MainSize < UINT64{options.MainHeaderSize} + GUID_TABLE_ENTRY_SIZE) {
    throw std::invalid_argument("main copy cannot hold its header and a GUID table entry");
  }
  if (options.VolatileSize < GUID_TABLE_ENTRY_SIZE) {
    throw std::invalid_argument("volatile copy cannot hold a GUID table entry");
  }
  main_ = MakeCopy(options.MainSize, options.MainImage, "main");
  volatile_ = MakeCopy(options.VolatileSize, options.VolatileImage, "volatile");

  // Value-initialisation leaves both sync bytes 0, so the copies start out marked as valid. The
  // block keeps its heap address for the driver's lifetime, which the pointers in the mailbox rely
  // on.
  handOff_ = std::make_unique<HandOffArea>();
  // The descriptors keep raw pointers into the vectors' buffers. Resizing or reassigning main_ or
  // volatile_ after this point would leave them dangling.
  DescribeCopy(handOff_->Main, Bytes(main_), mainSize_, options.MainHeaderSize, STORE_NON_VOLATILE);
  DescribeCopy(handOff_->Volatile, Bytes(volatile_), volatileSize_, 0, 0);
  handOff_->State.MainStore = &handOff_->Main;
  handOff_->State.VolatileStore = &handOff_->Volatile;

  if (options.PublishMailbox) PublishMailbox();
  runtime_.GetVariable = &NonSmmVariableDriver::GetVariable;
  runtime_.GetNextVariableName = &NonSmmVariableDriver::GetNextVariableName;
  runtime_.SetVariable = &NonSmmVariableDriver::SetVariable;
  active_ = this;
}

NonSmmVariableDriver::~NonSmmVariableDriver() {
  if (runtime_.GetVariable == &NonSmmVariableDriver::GetVariable) {
    runtime_.GetVariable = previousGetVariable_;
  }
  if (runtime_.GetNextVariableName == &NonSmmVariableDriver::GetNextVariableName) {
    runtime_.GetNextVariableName = previousGetNextVariableName_;
  }
  if (runtime_.SetVariable == &NonSmmVariableDriver::SetVariable) {
    runtime_.SetVariable = previousSetVariable_;
  }
  // Another driver that took over a slot may still chain to these static functions. With active_
  // null they answer EFI_NOT_READY instead of reaching a destroyed object.
  active_ = nullptr;
}

NvramMailboxValue NonSmmVariableDriver::MailboxFields() const {
  // The typed local makes the compiler check HandlerReady against the agreed signature before the
  // cast turns it into a plain integer.
  const HandlerReadyFunction callback = &NonSmmVariableDriver::HandlerReady;
  return NvramMailboxValue{
      .NonSmmState = AddressOf(&handOff_->State),
      .HandlerReadyCallback = reinterpret_cast<UINTN>(callback),
      .SyncFlags = AddressOf(handOff_->SyncFlags),
  };
}

std::array<std::uint8_t, sizeof(NvramMailboxValue)> NonSmmVariableDriver::Mailbox() const {
  const NvramMailboxValue fields = MailboxFields();
  std::array<std::uint8_t, sizeof(NvramMailboxValue)> bytes{};
  std::memcpy(bytes.data(), &fields, sizeof(fields));
  return bytes;
}

void NonSmmVariableDriver::PublishMailbox() {
  // SetRaw replaces the value and the attributes together, so publishing again works even over a
  // mailbox stored with other attributes, which Set would refuse.
  variables_.SetRaw(kNvramMailboxName, VendorNvramGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Mailbox());
}

EFI_STATUS EFIAPI NonSmmVariableDriver::HandlerReady() {
  NonSmmVariableDriver* driver = active_;
  if (driver == nullptr) return EFI_NOT_READY;
  // Counted before the status is returned, so calls answered with a failure status count as well.
  ++driver->handlerReadyCalls_;
  return driver->handlerReadyStatus_;
}

EFI_STATUS EFIAPI NonSmmVariableDriver::GetVariable(CHAR16* name, EFI_GUID* guid,
                                                    UINT32* attributes, UINTN* dataSize,
                                                    VOID* data) {
  NonSmmVariableDriver* driver = active_;
  if (driver == nullptr) return EFI_NOT_READY;
  return driver->variables_.Get(name, guid, attributes, dataSize, data);
}

EFI_STATUS EFIAPI NonSmmVariableDriver::GetNextVariableName(UINTN* nameSize, CHAR16* name,
                                                            EFI_GUID* guid) {
  NonSmmVariableDriver* driver = active_;
  if (driver == nullptr) return EFI_NOT_READY;
  return driver->variables_.GetNext(nameSize, name, guid);
}

EFI_STATUS EFIAPI NonSmmVariableDriver::SetVariable(CHAR16* name, EFI_GUID* guid, UINT32 attributes,
                                                    UINTN dataSize, VOID* data) {
  NonSmmVariableDriver* driver = active_;
  if (driver == nullptr) return EFI_NOT_READY;
  // Callers of the slot are bound by the rules of Set: they can delete the mailbox with size 0 or
  // rewrite it as a boot-service variable, but cannot add runtime access to it.
  return driver->variables_.Set(name, guid, attributes, dataSize, data);
}

}  // namespace host
