// The secure boot key hierarchy over the whole booted driver, for what the
// tool cannot reach: a platform whose signature service comes only after the
// variable driver started, and the mode variables refused to every writer
// (the communication SMI, EFI_SMM_VARIABLE_PROTOCOL, the private protocol and
// the SMM runtime-services slot). Keys are made at test time.
#include <gtest/gtest.h>

#include "store/nvram_guids.h"
#include "tests/secureboot/auth_write_fixture.h"
#include "uefi/smm_variable.h"

namespace sbtest {
namespace {

class KeyHierarchyTest : public AuthWriteTest {
 protected:
  // A write signed by `signer` at 2025-01-01 00:00:`second`.
  struct Write {
    std::u16string Name;
    EFI_GUID Guid;
    const Identity* Signer;
    std::uint8_t Second;
    Bytes Data;
  };
  EFI_STATUS Send(const Write& write) {
    return Set(write.Name, write.Guid, kAuthNvBsRt,
               Signed(write.Name, write.Guid, kAuthNvBsRt, Time(2025, 1, 1, 0, 0, write.Second),
                      write.Data, *write.Signer));
  }
};

TEST_F(KeyHierarchyTest, WithoutTheSignatureServiceEveryAuthenticatedWriteIsUnsupported) {
  host::BootOptions late;
  late.InstallSignatureService = false;
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot(late));
  const Write writes[] = {
      {u"PK", EFI_GLOBAL_VARIABLE, &Keys().PlatformKey, 1, X509List({&Keys().PlatformKey})},
      {u"KEK", EFI_GLOBAL_VARIABLE, &Keys().PlatformKey, 2, X509List({&Keys().KekAuthority})},
      {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, &Keys().KekAuthority, 3,
       X509List({&Keys().KekAuthority})},
      {u"Private", kOwnGuid, &Keys().KekAuthority, 4, {1, 2, 3}},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(nvtest::Narrow(write.Name));
    EXPECT_EQ(Send(write), EFI_UNSUPPORTED);
    EXPECT_EQ(Get(write.Name, write.Guid), std::nullopt);
  }
  EXPECT_EQ(Set(u"Plain", kOwnGuid, kNvBsRt, {1}), EFI_SUCCESS) << "other writes go on";

  Machine().Platform().InstallSignatureService();
  for (const Write& write : writes) {
    SCOPED_TRACE(nvtest::Narrow(write.Name));
    EXPECT_EQ(Send(write), EFI_SUCCESS);
    EXPECT_EQ(Get(write.Name, write.Guid), write.Data);
  }

  // The next boot starts without it again: a signed delete waits for it too.
  ASSERT_NO_FATAL_FAILURE(BootOk());
  const Write erase = {u"Private", kOwnGuid, &Keys().KekAuthority, 5, {}};
  EXPECT_EQ(Send(erase), EFI_UNSUPPORTED);
  EXPECT_EQ(Get(u"Private", kOwnGuid), (Bytes{1, 2, 3}));
  Machine().Platform().InstallSignatureService();
  EXPECT_EQ(Send(erase), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Private", kOwnGuid), std::nullopt);
}

EFI_SMM_VARIABLE_PROTOCOL* Located(host::BootedMachine& machine, const EFI_GUID& guid) {
  void* interface = nullptr;
  if (machine.Platform().Protocols().LocateProtocol(&guid, nullptr, &interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<EFI_SMM_VARIABLE_PROTOCOL*>(interface);
}

struct WriterCase {
  const char* What;
  EFI_STATUS(*Set)
  (host::BootedMachine&, host::VariableClient&, const std::u16string&, const EFI_GUID&, UINT32,
   const Bytes&);
};

EFI_STATUS ThroughProtocol(host::BootedMachine& machine, const EFI_GUID& protocol,
                           const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                           const Bytes& data) {
  EFI_SMM_VARIABLE_PROTOCOL* variables = Located(machine, protocol);
  if (variables == nullptr) return EFI_NOT_FOUND;
  std::u16string terminated = name;
  EFI_GUID vendor = guid;
  Bytes value = data;
  return variables->SmmSetVariable(terminated.data(), &vendor, attributes, value.size(),
                                   value.empty() ? nullptr : value.data());
}

const WriterCase kWriters[] = {
    {"communication SMI",
     [](host::BootedMachine&, host::VariableClient& client, const std::u16string& name,
        const EFI_GUID& guid, UINT32 attributes,
        const Bytes& data) { return client.Set(name, guid, attributes, data); }},
    {"EFI_SMM_VARIABLE_PROTOCOL",
     [](host::BootedMachine& machine, host::VariableClient&, const std::u16string& name,
        const EFI_GUID& guid, UINT32 attributes, const Bytes& data) {
       return ThroughProtocol(machine, EFI_SMM_VARIABLE_PROTOCOL_GUID, name, guid, attributes,
                              data);
     }},
    {"the private protocol",
     [](host::BootedMachine& machine, host::VariableClient&, const std::u16string& name,
        const EFI_GUID& guid, UINT32 attributes, const Bytes& data) {
       return ThroughProtocol(machine, VendorNvramGuid, name, guid, attributes, data);
     }},
    {"the SMM runtime-services slot",
     [](host::BootedMachine& machine, host::VariableClient&, const std::u16string& name,
        const EFI_GUID& guid, UINT32 attributes, const Bytes& data) {
       std::u16string terminated = name;
       EFI_GUID vendor = guid;
       Bytes value = data;
       return machine.Platform().SmmRuntimeServices().SetVariable(
           terminated.data(), &vendor, attributes, value.size(),
           value.empty() ? nullptr : value.data());
     }},
};

TEST_F(KeyHierarchyTest, TheModeVariablesAreRefusedToEveryWriter) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // A key written under setup key management clears the vendor keys flag.
  ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
  ASSERT_EQ(Send({u"KEK", EFI_GLOBAL_VARIABLE, &Keys().KekAuthority, 1,
                  X509List({&Keys().KekAuthority})}),
            EFI_SUCCESS);
  ASSERT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE), Bytes{0});
  // A platform without a stored mode starts in User; a PK enrolled and
  // deleted moves it to Setup, which the driver publishes.
  ASSERT_EQ(
      Send({u"PK", EFI_GLOBAL_VARIABLE, &Keys().PlatformKey, 1, X509List({&Keys().PlatformKey})}),
      EFI_SUCCESS);
  ASSERT_EQ(Send({u"PK", EFI_GLOBAL_VARIABLE, &Keys().PlatformKey, 2, {}}), EFI_SUCCESS);
  ASSERT_EQ(StoredMode(), Bytes{1});
  ASSERT_EQ(SetupMode(), Bytes{1});
  ASSERT_EQ(Set(u"SecureBoot", EFI_GLOBAL_VARIABLE, kBsRt, {0}), EFI_SUCCESS)
      << "the first write during boot is passed on";
  struct Published {
    std::u16string Name;
    EFI_GUID Guid;
    UINT32 Attributes;
    Bytes Value;
  };
  const Published published[] = {
      {u"SetupMode", EFI_GLOBAL_VARIABLE, kBsRt, {1}},
      {u"SecureBoot", EFI_GLOBAL_VARIABLE, kBsRt, {0}},
      {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kNvBsRt, {1}},
      {u"VendorKeys", EFI_GLOBAL_VARIABLE, kBsRt, {0}},
      {u"VendorKeysNv", VENDOR_KEYS_NV_GUID, kNvBs, {0}},
  };
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.What);
    for (const Published& variable : published) {
      SCOPED_TRACE(nvtest::Narrow(variable.Name));
      EXPECT_EQ(
          writer.Set(Machine(), Client(), variable.Name, variable.Guid, variable.Attributes, {7}),
          EFI_WRITE_PROTECTED);
      EXPECT_EQ(writer.Set(Machine(), Client(), variable.Name, variable.Guid, 0, {}),
                EFI_WRITE_PROTECTED)
          << "delete";
      EXPECT_EQ(Get(variable.Name, variable.Guid), variable.Value);
    }
  }
}

}  // namespace
}  // namespace sbtest
