// Appending a head record: a new variable, or a copy of one into another store.
#include "store/write_head_record.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "store/record_program.h"
#include "store/recover_failed_write.h"
#include "store/variable_auth_info.h"
#include "uefi/variable_attributes.h"

namespace {

// The GUID table index holding `guid`, or GuidCount when it is not there.
// Entries that would lie below the image (an index counted from the records
// of an image smaller than a full table) are not looked at.
INT16 FindGuidIndex(const VariableStore* store, const EFI_GUID* guid) {
  for (INT16 index = 0; index < store->GuidCount; ++index) {
    const UINT8* entry = store->GuidTableTop - GUID_TABLE_ENTRY_SIZE * index;
    if (AddressOf(entry) < AddressOf(store->Base)) break;
    if (CompareMem(entry, guid, sizeof(EFI_GUID)) == 0) return index;
  }
  return store->GuidCount;
}

struct NameForm {
  UINTN Characters;  // terminator excluded
  bool Ascii;        // every character below 0x100: one byte each
  UINTN Bytes() const { return Ascii ? Characters + 1 : 2 * (Characters + 1); }
};

NameForm MeasureName(const CHAR16* name) {
  NameForm form{0, true};
  for (; name[form.Characters] != 0; ++form.Characters) {
    if (name[form.Characters] >= 0x100) form.Ascii = false;
  }
  return form;
}

UINT8 HeadFlags(UINT32 attributes) {
  UINT8 flags = NVAR_VALID;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) flags |= NVAR_RUNTIME;
  if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) flags |= NVAR_HW_ERROR_RECORD;
  if ((attributes & VARIABLE_AUTH_ATTRIBUTES) != 0) flags |= NVAR_AUTH_WRITE | NVAR_EXT_TRAILER;
  return flags;
}

// The name one character per write, then its terminator.
void PutName(RecordProgram& program, UINT8* at, const CHAR16* name, const NameForm& form) {
  if (form.Ascii) {
    for (UINTN i = 0; i <= form.Characters; ++i) {  // the terminator at i == Characters
      const UINT8 low = static_cast<UINT8>(name[i]);
      if (!program.Put(at + i, &low, 1)) return;
    }
    return;
  }
  for (UINTN i = 0; i <= form.Characters; ++i) {
    UINT8 unit[2];
    WriteLe16(unit, name[i]);
    if (!program.Put(at + 2 * i, unit, 2)) return;
  }
}

void PutAuthHeadTrailer(RecordProgram& program, UINT8* trailer, UINT32 attributes,
                        const VariableAuthInfo* authInfo) {
  static constexpr VariableAuthInfo kNone{};
  const VariableAuthInfo* info = authInfo != nullptr ? authInfo : &kNone;
  const UINT8 extFlags = static_cast<UINT8>(attributes & VARIABLE_AUTH_ATTRIBUTES);
  const UINT8 extSize[2] = {NVAR_AUTH_HEAD_EXT_SIZE, 0};
  program.Put(trailer, &extFlags, 1);
  program.Put(trailer + 1, info->AuthStamp, AUTH_STAMP_SIZE);
  program.Put(trailer + 1 + AUTH_STAMP_SIZE, info->AuthDigest, AUTH_DIGEST_SIZE);
  program.Put(trailer + NVAR_AUTH_HEAD_EXT_SIZE - 2, extSize, 2);
}

// How a head record for (name, guid) is laid out in `store`.
struct HeadLayout {
  INT16 GuidIndex;  // GuidCount when the GUID is not in the table
  bool GuidKnown;
  bool InlineGuid;
  NameForm Name;
  UINT8 Flags;      // without the GUID and name form bits
  UINTN Trailer;
};

HeadLayout LayOut(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                  const VariableStore* store, const NvarRecord* sourceRecord) {
  HeadLayout layout{};
  layout.Flags = HeadFlags(attributes);
  layout.Trailer = (layout.Flags & NVAR_EXT_TRAILER) != 0 ? NVAR_AUTH_HEAD_EXT_SIZE : 0;
  layout.GuidIndex = FindGuidIndex(store, guid);
  layout.GuidKnown = layout.GuidIndex < store->GuidCount;
  layout.InlineGuid =
      (sourceRecord != nullptr && (sourceRecord->Flags & NVAR_INLINE_GUID) != 0) ||
      (NewGuidGoesInline(store) && !layout.GuidKnown);
  layout.Name = MeasureName(name);
  return layout;
}

// Header, GUID or index, name and trailer; the value comes on top.
UINT64 BytesBesideValue(const HeadLayout& layout) {
  return HeadRecordOverhead(layout.InlineGuid, layout.Trailer != 0) + layout.Name.Bytes();
}

}  // namespace

bool NewGuidGoesInline(const VariableStore* store) {
  return store->GuidCount > static_cast<INT16>(MAX_GUID_INDEX);
}

UINT64 HeadRecordSize(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                      UINT64 valueSize, const VariableStore* store,
                      const NvarRecord* sourceRecord) {
  const HeadLayout layout = LayOut(name, guid, attributes, store, sourceRecord);
  // A value beyond any record cannot make the sum wrap.
  if (valueSize > NVAR_MAX_SIZE) return UINT64{NVAR_MAX_SIZE} + 1;
  return BytesBesideValue(layout) + valueSize;
}

EFI_STATUS WriteHeadRecord(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           UINTN dataSize, const void* data, VariableStore* store,
                           const NvarRecord* sourceRecord, const VariableAuthInfo* authInfo,
                           const void* prefix, UINTN prefixSize) {
  const StoreAccessOps* ops = store->Ops;
  if (ops == nullptr) return EFI_UNSUPPORTED;
  if ((attributes & EFI_VARIABLE_APPEND_WRITE) == 0) prefixSize = 0;

  const HeadLayout layout = LayOut(name, guid, attributes, store, sourceRecord);
  const UINT8 flags = layout.Flags;
  const UINTN trailer = layout.Trailer;
  const INT16 guidIndex = layout.GuidIndex;
  const bool guidKnown = layout.GuidKnown;
  const bool inlineGuid = layout.InlineGuid;
  const NameForm& nameForm = layout.Name;
  const UINTN guidBytes = inlineGuid ? sizeof(EFI_GUID) : 1;

  // Refuse before anything is programmed: the sum must not wrap and must fit Size.
  if (prefixSize > NVAR_MAX_SIZE || dataSize > NVAR_MAX_SIZE) return EFI_OUT_OF_RESOURCES;
  const UINT64 totalSize = BytesBesideValue(layout) + prefixSize + dataSize;
  if (totalSize > NVAR_MAX_SIZE) return EFI_OUT_OF_RESOURCES;
  const UINTN total = static_cast<UINTN>(totalSize);
  if (!RecordFits(store, total, guidKnown ? 0 : GUID_TABLE_ENTRY_SIZE)) return EFI_OUT_OF_RESOURCES;
  UINT8* const newGuidEntry = inlineGuid || guidKnown
                                  ? nullptr
                                  : store->GuidTableTop - GUID_TABLE_ENTRY_SIZE * store->GuidCount;
  if (!RecordAreaErased(store, total, newGuidEntry)) return EFI_OUT_OF_RESOURCES;

  UINT8* const start = store->FreeStart;
  RecordProgram program(ops, start);
  const UINT8 recordFlags = static_cast<UINT8>(flags | (inlineGuid ? NVAR_INLINE_GUID : 0) |
                                               (nameForm.Ascii ? NVAR_ASCII_NAME : 0));
  if (!ops->BeginWrite(ops, store->Base, store->Size)) program.Fail();

  // A power cut anywhere before the signature leaves a record without
  // signature, which every reader steps over by its Size (or, before Size is
  // programmed, erased-looking bytes that the next scan stops at).
  const NvarRecord header = UnsignedHeader(total, recordFlags);
  program.Put(start, &header, sizeof(header));
  UINT8* at = start + NVAR_HEADER_SIZE;
  if (inlineGuid) {
    program.Put(at, guid, sizeof(EFI_GUID));
  } else {
    if (!guidKnown && program.Ok()) {
      // A new table entry; counted even if its write fails, so it is never reused.
      program.PutOutside(newGuidEntry, guid, sizeof(EFI_GUID));
      store->GuidCount = static_cast<INT16>(store->GuidCount + 1);
    }
    const UINT8 index = static_cast<UINT8>(guidIndex);
    program.Put(at, &index, 1);
  }
  at += guidBytes;
  PutName(program, at, name, nameForm);
  at += nameForm.Bytes();
  if (prefixSize != 0) program.Put(at, prefix, prefixSize);
  at += prefixSize;
  program.Put(at, data, dataSize);
  at += dataSize;
  if (trailer != 0) PutAuthHeadTrailer(program, at, attributes, authInfo);
  // The signature makes the record valid.
  const UINT32 signature = NVAR_SIGNATURE;
  program.Put(start, &signature, sizeof(signature));
  (void)ops->EndWrite(ops, store->Base, store->Size);

  if (!program.Ok()) {
    RecoverFailedWrite(store, program.Reached(), total, reinterpret_cast<NvarRecord*>(start));
    return EFI_DEVICE_ERROR;
  }
  store->FreeStart = start + total;
  store->LastRecordSize = static_cast<UINT16>(total);
  return EFI_SUCCESS;
}
