// The platform's secure boot module, run by the booted machine after the
// driver's entry: what it publishes for each stored mode, platform key and
// setup option, with the attributes UEFI gives the variables, and that the
// driver keeps each of them read-only after that first write.
#include <gtest/gtest.h>

#include "host/boot/secure_boot_module.h"
#include "tests/secureboot/secure_boot_machine.h"
#include "uefi/signature_list.h"

namespace sbtest {
namespace {

using SecureBootModuleTest = SecureBootMachineTest;

enum class Pk { Absent, Authenticated, Plain };

struct PublishCase {
  const char* What;
  std::optional<std::uint8_t> Mode;          // "DeploymentModeNv" stored
  Pk Key;
  std::optional<std::uint8_t> SecureBootOption;  // byte 0 of a stored "SecureBootSetup"
  std::uint8_t SecureBoot;
  std::optional<Bytes> SetupMode;
};

host::BootOptions WithModule() {
  host::BootOptions options;
  options.SecureBootModule = true;
  return options;
}

TEST_F(SecureBootModuleTest, SecureBootIsOnlyForAnEnrolledPkInUserOrDeployedWithTheOptionOn) {
  const std::optional<Bytes> none;
  const PublishCase cases[] = {
      {"User, PK, option on", 0, Pk::Authenticated, 1, 1, Bytes{0}},
      {"no stored mode is User", std::nullopt, Pk::Authenticated, 1, 1, Bytes{0}},
      {"Deployed, PK, option on", 3, Pk::Authenticated, 1, 1, Bytes{0}},
      {"User, PK, option off", 0, Pk::Authenticated, 0, 0, Bytes{0}},
      {"User, PK, setup never stored the option", 0, Pk::Authenticated, std::nullopt, 0, Bytes{0}},
      {"User, PK without an authentication attribute", 0, Pk::Plain, 1, 0, Bytes{0}},
      {"User without PK", 0, Pk::Absent, 1, 0, Bytes{0}},
      {"Setup, option on", 1, Pk::Absent, 1, 0, Bytes{1}},
      {"Audit, PK, option on", 2, Pk::Authenticated, 1, 0, Bytes{1}},
      {"a stored value that is no mode", 7, Pk::Authenticated, 1, 0, none},
      // Start-up completes the enrolment a power cut stopped and publishes
      // "SetupMode" itself; the module then leaves it.
      {"Setup with an enrolled PK", 1, Pk::Authenticated, 1, 1, Bytes{0}},
  };
  for (const PublishCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(
        [&c](nvimage::StoreImageBuilder& builder) {
          if (c.Mode) StoreMode(builder, *c.Mode);
          if (c.Key == Pk::Authenticated) StoreAuthenticatedPk(builder);
          if (c.Key == Pk::Plain) StorePlainPk(builder);
          if (c.SecureBootOption) {
            builder.InlineHeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime,
                                     SECURE_BOOT_SETUP_GUID, u"SecureBootSetup",
                                     {*c.SecureBootOption, 0x01, 0x01, 0x00, 0x04, 0x04, 0x04});
          }
        },
        WithModule()));
    UINT32 attributes = 0;
    EXPECT_EQ(Get(u"SecureBoot", EFI_GLOBAL_VARIABLE, &attributes), Bytes{c.SecureBoot});
    EXPECT_EQ(attributes, kBsRt);
    attributes = 0;
    EXPECT_EQ(Get(u"SetupMode", EFI_GLOBAL_VARIABLE, &attributes), c.SetupMode);
    if (c.SetupMode) {
      EXPECT_EQ(attributes, kBsRt);
    }
  }
}

TEST_F(SecureBootModuleTest, SignatureSupportNamesTheTypesTheSignatureServiceCanCheck) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot(WithModule()));
  Bytes expected;
  for (const EFI_GUID& type : {EFI_CERT_SHA256_GUID, EFI_CERT_RSA2048_GUID,
                               EFI_CERT_RSA2048_SHA256_GUID, EFI_CERT_X509_GUID,
                               EFI_CERT_X509_SHA256_GUID}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&type);
    expected.insert(expected.end(), bytes, bytes + sizeof(type));
  }
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"SignatureSupport", EFI_GLOBAL_VARIABLE, &attributes), expected);
  EXPECT_EQ(attributes, kBsRt);
}

TEST_F(SecureBootModuleTest, WhatTheModulePublishedNoLaterWriteChanges) {
  ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(
      [](nvimage::StoreImageBuilder& builder) { StoreMode(builder, SECURE_BOOT_SETUP); },
      WithModule()));
  const std::optional<Bytes> signatures = Get(u"SignatureSupport", EFI_GLOBAL_VARIABLE);
  ASSERT_TRUE(signatures.has_value());
  // The module once more, as a second module would try it, and a caller.
  EXPECT_EQ(host::RunSecureBootModule(Machine().Platform()), EFI_WRITE_PROTECTED);
  for (const char16_t* name : {u"SecureBoot", u"SetupMode", u"SignatureSupport"}) {
    EXPECT_EQ(Set(name, EFI_GLOBAL_VARIABLE, kBsRt, {1, 1}), EFI_WRITE_PROTECTED);
  }
  EXPECT_EQ(Get(u"SecureBoot", EFI_GLOBAL_VARIABLE), Bytes{0});
  EXPECT_EQ(Get(u"SetupMode", EFI_GLOBAL_VARIABLE), Bytes{1});
  EXPECT_EQ(Get(u"SignatureSupport", EFI_GLOBAL_VARIABLE), signatures);
}

}  // namespace
}  // namespace sbtest
