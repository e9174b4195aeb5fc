/*
 * Steps through back-to-back signature lists, using the size in each header to find the next one.
 * WalkSignatureLists copies a header out, has ListFault check it, and only then computes with its
 * fields. On a fault it returns the lists already read together with the offset and reason, since
 * without a sound size there is no telling where another list would start.
 */
#include "signature_list_walk.h"

#include <cstring>

#include "uefi/signature_list.h"

namespace nvramctl {

namespace {

struct SignatureTypeEntry {
  EFI_GUID Type;
  const char* Name;
};
constexpr SignatureTypeEntry kSignatureTypes[] = {
    {EFI_CERT_X509_GUID, "X509"},
    {EFI_CERT_SHA256_GUID, "SHA256"},
    {EFI_CERT_X509_SHA256_GUID, "X509_SHA256"},
    {EFI_CERT_X509_SHA384_GUID, "X509_SHA384"},
    {EFI_CERT_X509_SHA512_GUID, "X509_SHA512"},
    {EFI_CERT_RSA2048_GUID, "RSA2048"},
    {EFI_CERT_RSA2048_SHA256_GUID, "RSA2048_SHA256"},
    {EFI_CERT_RSA2048_SHA1_GUID, "RSA2048_SHA1"},
    {EFI_CERT_EXTERNAL_MANAGEMENT_GUID, "EXTERNAL_MANAGEMENT"},
};

// Why the list whose header is `header`, with `left` bytes from its start to
// the end of the data, cannot be read; nothing when it can.
std::optional<std::string> ListFault(const EFI_SIGNATURE_LIST& header, std::size_t left) {
  // Added in 64 bits: a SignatureHeaderSize of 0xFFFFFFFF plus 28 would wrap to 27 in 32 bits and
  // pass the next test.
  const std::uint64_t headers =
      std::uint64_t{sizeof(EFI_SIGNATURE_LIST)} + header.SignatureHeaderSize;
  // Has to come before entryBytes is computed, as that subtraction would wrap for a list smaller
  // than its headers. Equality passes and means a list with no entries.
  if (header.SignatureListSize < headers) {
    return "SignatureListSize " + std::to_string(header.SignatureListSize) +
           " is smaller than its headers (28 + SignatureHeaderSize " +
           std::to_string(header.SignatureHeaderSize) + ")";
  }
  if (header.SignatureListSize > left) {
    return "SignatureListSize " + std::to_string(header.SignatureListSize) + " runs past the " +
           std::to_string(left) + " bytes left";
  }
  // Also rejects 0, which the remainder below could not divide by.
  if (header.SignatureSize < sizeof(EFI_SIGNATURE_DATA)) {
    return "SignatureSize " + std::to_string(header.SignatureSize) +
           " cannot hold the 16-byte owner GUID of an entry";
  }
  const std::uint64_t entryBytes = header.SignatureListSize - headers;
  // With a list size of 124 and no signature header, 96 bytes remain: 48-byte entries fit twice,
  // while 40-byte entries leave 16 over and are a fault.
  if (entryBytes % header.SignatureSize != 0) {
    return "its " + std::to_string(entryBytes) + " bytes of entries are no whole number of " +
           std::to_string(header.SignatureSize) + "-byte entries";
  }
  return std::nullopt;
}

}  // namespace

SignatureListWalk WalkSignatureLists(std::span<const std::uint8_t> data) {
  SignatureListWalk walk;
  std::size_t at = 0;
  // Empty data skips the loop and gives no lists and no fault.
  while (at < data.size()) {
    const std::size_t left = data.size() - at;
    // Checked before the copy, which reads a full header. Leftover bytes after the last list, even
    // a few zeros, are therefore reported as a fault.
    if (left < sizeof(EFI_SIGNATURE_LIST)) {
      walk.Fault = SignatureListFault{
          at, std::to_string(left) + " bytes left, too few for a 28-byte list header"};
      return walk;
    }
    EFI_SIGNATURE_LIST header;
    // Copied instead of cast, because a list can start at an offset that is not aligned for the
    // structure.
    std::memcpy(&header, data.data() + at, sizeof header);
    if (std::optional<std::string> fault = ListFault(header, left)) {
      walk.Fault = SignatureListFault{at, std::move(*fault)};
      return walk;
    }
    SignatureListFacts list;
    list.Offset = at;
    list.Type = header.SignatureType;
    list.ListSize = header.SignatureListSize;
    list.HeaderSize = header.SignatureHeaderSize;
    list.SignatureSize = header.SignatureSize;
    // ListFault has ruled out a negative difference, a zero divisor and a remainder, so the
    // division is exact.
    list.Entries =
        (header.SignatureListSize - sizeof(EFI_SIGNATURE_LIST) - header.SignatureHeaderSize) /
        header.SignatureSize;
    walk.Entries += list.Entries;
    walk.Lists.push_back(list);
    at += header.SignatureListSize;  // at least 28: the walk always moves on
  }
  return walk;
}

const char* SignatureTypeName(const EFI_GUID& type) {
  for (const SignatureTypeEntry& entry : kSignatureTypes) {
    if (GuidEquals(entry.Type, type)) return entry.Name;
  }
  return nullptr;
}

}  // namespace nvramctl
