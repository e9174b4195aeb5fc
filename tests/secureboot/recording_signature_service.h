// A SignatureServiceProtocol that records every argument of every call, in
// order, and answers from a script, for tests of the calls the secure boot
// code makes. Unscripted VerifySignedData and VerifyPkcs1Signature calls are
// refused with EFI_SECURITY_VIOLATION; an unscripted HashData succeeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/signature_service.h"

namespace sigtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesAt(const void* at, std::uint64_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(at);
  return at == nullptr ? Bytes{} : Bytes(bytes, bytes + size);
}

enum class Call { kVerifySignedData, kHashData, kVerifyPkcs1Signature };

struct SignedDataCall {
  const UINT8* SignedData;
  UINTN SignedDataSize;
  const UINT8* TrustedCert;
  UINTN TrustedCertSize;
  Bytes Trusted;             // the trusted certificate's bytes at the call
  const VOID* DataIn;        // *Data as passed
  UINT64 DataSizeIn;         // *DataSize as passed (0 when DataSize is null)
  bool DataSizeGiven;        // DataSize not null
  std::optional<UINT8> ByteAtData;  // **Data as passed, when *Data is not null
  UINT8 Operation;
  UINT32 Flags;
};

struct HashCall {
  EFI_GUID Algorithm;
  std::vector<const VOID*> Elements;
  std::vector<UINT64> Sizes;
  std::vector<Bytes> Contents;  // each element's bytes at the call
  const UINT8* Digest;
};

struct Pkcs1Call {
  CryptoHandle Key;
  CryptoHandle Hash;
  const UINT8* Signature;
  UINTN SignatureSize;
  UINT32 Flags;
};

struct SignedDataAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  std::optional<UINT8> WriteByte = std::nullopt;  // written to **Data (operation 6 in place)
  std::optional<Bytes> Result = std::nullopt;     // *Data/*DataSize designate a copy kept here
  bool Scramble = false;           // *Data and *DataSize left pointing at garbage
};

struct HashAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Fill = 0xD5;  // the 32 digest bytes written on success
};

class RecordingSignatureService {
 public:
  RecordingSignatureService() = default;
  RecordingSignatureService(const RecordingSignatureService&) = delete;
  RecordingSignatureService& operator=(const RecordingSignatureService&) = delete;

  SignatureServiceProtocol* Protocol() { return &protocol_; }

  // No script and no calls.
  void Reset() {
    SignedDataAnswers.clear();
    HashAnswers.clear();
    Pkcs1Answers.clear();
    Order.clear();
    SignedDataCalls.clear();
    HashCalls.clear();
    Pkcs1Calls.clear();
  }

  // First, and every member public: This converts back to the service.
  SignatureServiceProtocol protocol_{&VerifyPkcs1Signature, &VerifySignedData, &HashData};
  Bytes result_;
  UINT8 garbage_[8] = {0xBA, 0xD0, 0xBA, 0xD0, 0xBA, 0xD0, 0xBA, 0xD0};

  std::deque<SignedDataAnswer> SignedDataAnswers;
  std::deque<HashAnswer> HashAnswers;
  std::deque<EFI_STATUS> Pkcs1Answers;

  std::vector<Call> Order;
  std::vector<SignedDataCall> SignedDataCalls;
  std::vector<HashCall> HashCalls;
  std::vector<Pkcs1Call> Pkcs1Calls;

  static RecordingSignatureService* Self(SignatureServiceProtocol* self) {
    return reinterpret_cast<RecordingSignatureService*>(self);
  }

  static EFI_STATUS EFIAPI VerifySignedData(SignatureServiceProtocol* self, const UINT8* signedData,
                                            UINTN signedDataSize, const UINT8* trustedCert,
                                            UINTN trustedCertSize, VOID** data, UINT64* dataSize,
                                            UINT8 operation, UINT32 flags) {
    RecordingSignatureService* service = Self(self);
    service->Order.push_back(Call::kVerifySignedData);
    SignedDataCall call{signedData, signedDataSize, trustedCert, trustedCertSize,
                        BytesAt(trustedCert, trustedCertSize), nullptr, 0, dataSize != nullptr,
                        std::nullopt, operation, flags};
    if (data != nullptr) {
      call.DataIn = *data;
      if (*data != nullptr) call.ByteAtData = *static_cast<const UINT8*>(*data);
    }
    if (dataSize != nullptr) call.DataSizeIn = *dataSize;
    service->SignedDataCalls.push_back(call);
    if (service->SignedDataAnswers.empty()) return EFI_SECURITY_VIOLATION;
    SignedDataAnswer answer = service->SignedDataAnswers.front();
    service->SignedDataAnswers.pop_front();
    if (data == nullptr) return answer.Status;
    if (answer.WriteByte && *data != nullptr) *static_cast<UINT8*>(*data) = *answer.WriteByte;
    if (answer.Result) {
      service->result_ = *answer.Result;
      *data = service->result_.data();
      if (dataSize != nullptr) *dataSize = service->result_.size();
    }
    if (answer.Scramble) {
      *data = service->garbage_;
      if (dataSize != nullptr) *dataSize = 7;
    }
    return answer.Status;
  }

  static EFI_STATUS EFIAPI HashData(SignatureServiceProtocol* self, const EFI_GUID* algorithm,
                                    UINTN count, const VOID* const* elements,
                                    const UINT64* sizes, UINT8* digest) {
    RecordingSignatureService* service = Self(self);
    service->Order.push_back(Call::kHashData);
    HashCall call{*algorithm, {}, {}, {}, digest};
    for (UINTN i = 0; i < count; ++i) {
      call.Elements.push_back(elements[i]);
      call.Sizes.push_back(sizes[i]);
      call.Contents.push_back(BytesAt(elements[i], sizes[i]));
    }
    service->HashCalls.push_back(call);
    HashAnswer answer;
    if (!service->HashAnswers.empty()) {
      answer = service->HashAnswers.front();
      service->HashAnswers.pop_front();
    }
    if (!EFI_ERROR(answer.Status)) std::memset(digest, answer.Fill, 32);
    return answer.Status;
  }

  static EFI_STATUS EFIAPI VerifyPkcs1Signature(SignatureServiceProtocol* self,
                                                const CryptoHandle* key, const CryptoHandle* hash,
                                                const UINT8* signature, UINTN signatureSize,
                                                UINT32 flags) {
    RecordingSignatureService* service = Self(self);
    service->Order.push_back(Call::kVerifyPkcs1Signature);
    service->Pkcs1Calls.push_back({*key, *hash, signature, signatureSize, flags});
    if (service->Pkcs1Answers.empty()) return EFI_SECURITY_VIOLATION;
    const EFI_STATUS status = service->Pkcs1Answers.front();
    service->Pkcs1Answers.pop_front();
    return status;
  }
};
static_assert(std::is_standard_layout_v<RecordingSignatureService>);

}  // namespace sigtest
