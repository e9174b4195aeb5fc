// Status codes reported by the driver reach the platform's recorder, in order.
#include <gtest/gtest.h>

#include "host/smm/smm_platform.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"

namespace {

// Reports made with PlatformReportStatus end up in the recorder that SmmPlatform owns, and the
// tests read them back from its list. The platform must be constructed first, because the
// reporting side finds the protocol through gPlatform.StatusCode. When that pointer is null,
// reports vanish without an error.
TEST(SmmStatusCode, ReportsFromTheDriverAreRecordedInOrder) {
  host::SmmPlatform platform;
  void* located = nullptr;
  ASSERT_EQ(PlatformLocateProtocol(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID, &located), EFI_SUCCESS);
  EXPECT_EQ(located, gPlatform.StatusCode);

  PlatformReportStatus(EFI_PROGRESS_CODE, 0x03108001);
  PlatformReportStatus(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x00051008);
  // Repeats the first report, so the count of 2 below shows that duplicates are not merged.
  PlatformReportStatus(EFI_PROGRESS_CODE, 0x03108001);

  const auto& reports = platform.StatusCodes().Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(reports[0].Value, 0x03108001u);
  // EFI_ERROR_CODE is 2 and EFI_ERROR_MAJOR is 0x80000000; severity and type are recorded
  // together.
  EXPECT_EQ(reports[1].Type, 0x80000002u);
  EXPECT_EQ(reports[1].Value, 0x00051008u);
  for (const auto& report : reports) {
    EXPECT_EQ(report.Instance, 0u);
    EXPECT_FALSE(report.HasCallerId);
    EXPECT_FALSE(report.HasData);
  }
  EXPECT_EQ(platform.StatusCodes().Count(EFI_PROGRESS_CODE, 0x03108001), 2u);
}

TEST(SmmStatusCode, ExtendedDataIsRecordedAsItsHeaderSizesIt) {
  host::SmmPlatform platform;
  // The header declares 20 bytes for itself and 4 of data, so 24 are recorded and the third member
  // is left out.
  struct {
    EFI_STATUS_CODE_DATA Header;
    UINT32 Value;
    UINT32 NotPartOfIt;
  } data{{20, 4, MakeGuid("B7D3E1A4-6C52-4F08-9E2B-1A5F7C3D8E60")}, 0x01020304, 0xDEADBEEF};
  PlatformReportStatus(EFI_ERROR_CODE, 0x03108003, &data.Header);
  const auto& reports = platform.StatusCodes().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].HasData);
  ASSERT_EQ(reports[0].Data.size(), 24u);
  // 0x01020304 is little-endian in memory, so byte 20 holds 0x04 and byte 23 holds 0x01.
  EXPECT_EQ(reports[0].Data[20], 0x04);
  EXPECT_EQ(reports[0].Data[23], 0x01);
}

TEST(SmmStatusCode, APlatformWithoutTheProtocolDropsReports) {
  host::SmmPlatformOptions options;
  options.InstallStatusCode = false;
  host::SmmPlatform platform(options);
  EXPECT_EQ(gPlatform.StatusCode, nullptr);
  void* located = nullptr;
  EXPECT_EQ(PlatformLocateProtocol(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID, &located), EFI_NOT_FOUND);
  PlatformReportStatus(EFI_PROGRESS_CODE, 0x03108002);
  EXPECT_TRUE(platform.StatusCodes().Reports().empty());
}

}  // namespace
