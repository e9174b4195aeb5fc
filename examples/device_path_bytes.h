// EFI device path nodes and EFI_LOAD_OPTION values, as bytes, for the example
// variables. Only the node types the examples use.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/image_builder/nvram_image_builder.h"

namespace nvexample {

using nvimage::Bytes;

void PutLe(Bytes& out, std::uint64_t value, int width);
void PutUcs2(Bytes& out, std::u16string_view text);  // with its NUL
void Append(Bytes& out, const Bytes& more);
Bytes Concat(std::initializer_list<Bytes> parts);  // the parts one after another

// Nodes: type, sub-type, 16-bit length, body.
Bytes AcpiNode(std::uint32_t hid, std::uint32_t uid);  // Acpi(HID,UID)
Bytes AcpiAdrNode(std::uint32_t adr);                  // AcpiAdr(_ADR)
Bytes PciNode(std::uint8_t device, std::uint8_t function);
Bytes SataNode(std::uint16_t hbaPort, std::uint16_t multiplierPort, std::uint16_t lun);
Bytes NvmeNode(std::uint32_t namespaceId, std::uint64_t eui64);
Bytes UsbNode(std::uint8_t parentPort, std::uint8_t interface);
Bytes UsbClassNode(std::uint16_t vendor, std::uint16_t product, std::uint8_t deviceClass,
                   std::uint8_t subClass, std::uint8_t protocol);
Bytes MacNode(const std::array<std::uint8_t, 6>& mac);
Bytes Ipv4Node();                    // DHCP: every address 0
Bytes UartNode(std::uint64_t baud);  // 8 data bits, no parity, 1 stop bit
Bytes VendorMessagingNode(const EFI_GUID& guid);
Bytes HardDriveGptNode(std::uint32_t partition, std::uint64_t start, std::uint64_t size,
                       const EFI_GUID& signature);
Bytes FilePathNode(std::u16string_view path);
Bytes EndInstanceNode();
Bytes EndEntireNode();

// EISA PNP identifiers in the HID form.
constexpr std::uint32_t PnpId(std::uint16_t id) { return 0x41D0u | (std::uint32_t{id} << 16); }

inline constexpr std::uint32_t LOAD_OPTION_ACTIVE = 0x00000001;

// EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, FilePathList, OptionalData.
Bytes LoadOption(std::uint32_t attributes, std::u16string_view description, const Bytes& filePath,
                 const Bytes& optionalData = {});

// The CRC-32 of the UEFI boot services (the IEEE 802.3 polynomial).
std::uint32_t Crc32(const Bytes& bytes);

}  // namespace nvexample
