#include "example_values.h"

namespace nvexample {

namespace {

// UEFI GUIDs of signature types and of the ANSI terminal device path node.
constexpr EFI_GUID kCertX509Guid = MakeGuid("A5C059A1-94E4-4AA7-87B5-AB155C2BF072");
constexpr EFI_GUID kCertSha256Guid = MakeGuid("C1C41626-504C-4092-ACA9-41F936934328");
constexpr EFI_GUID kPcAnsiGuid = MakeGuid("E0C14753-F9BE-11D2-9A0C-0090273FC14D");

Bytes PciRoot() { return AcpiNode(PnpId(0x0A03), 0); }

Bytes Path(std::initializer_list<Bytes> nodes) {
  Bytes out;
  for (const Bytes& node : nodes) Append(out, node);
  return out;
}

Bytes SerialTerminal() {
  return Path({PciRoot(), PciNode(0x1F, 0), AcpiNode(PnpId(0x0501), 0), UartNode(115200),
               VendorMessagingNode(kPcAnsiGuid)});
}

// One EFI_SIGNATURE_LIST: type, list size, header size 0, signature size, then
// the signatures, each an owner GUID and its data.
Bytes SignatureList(const EFI_GUID& type, const std::vector<Bytes>& signatures) {
  const std::size_t signatureSize = 16 + signatures.front().size();
  Bytes out = nvimage::GuidBytes(type);
  PutLe(out, 28 + signatureSize * signatures.size(), 4);
  PutLe(out, 0, 4);
  PutLe(out, signatureSize, 4);
  for (const Bytes& data : signatures) {
    Append(out, nvimage::GuidBytes(kSignatureOwnerGuid));
    Append(out, data);
  }
  return out;
}

}  // namespace


Bytes BootOption(int number) {
  constexpr EFI_GUID kEspSignature = MakeGuid("C07AE16C-8AE5-4ECC-ACE2-DC1A39F369A6");
  switch (number) {
    case 0:
      return LoadOption(LOAD_OPTION_ACTIVE, u"UEFI OS",
                        Path({PciRoot(), PciNode(0x1D, 0), NvmeNode(1, 0x0025388B91B2C7E1),
                              HardDriveGptNode(1, 0x800, 0x82000, kEspSignature),
                              FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), EndEntireNode()}));
    case 1:
      return LoadOption(
          LOAD_OPTION_ACTIVE, u"UEFI: SATA DVD Drive",
          Path({PciRoot(), PciNode(0x17, 0), SataNode(1, 0xFFFF, 0), EndEntireNode()}));
    case 2:
      return LoadOption(
          LOAD_OPTION_ACTIVE, u"UEFI: IPv4 Network Adapter",
          Path({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0),
                MacNode({0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}), Ipv4Node(), EndEntireNode()}));
    default:
      return LoadOption(LOAD_OPTION_ACTIVE, u"UEFI: USB Flash Drive",
                        Path({PciRoot(), PciNode(0x14, 0), UsbNode(3, 0), EndEntireNode()}));
  }
}

Bytes UInt16List(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) PutLe(out, v, 2);
  return out;
}

Bytes Ascii(std::string_view text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

Bytes ConOutPath() {
  Bytes out = Path({PciRoot(), PciNode(0x02, 0), AcpiAdrNode(0x80010100), EndInstanceNode()});
  Append(out, SerialTerminal());
  Append(out, EndEntireNode());
  return out;
}

Bytes ConInPath() {
  Bytes out = Path({PciRoot(), PciNode(0x1F, 0), AcpiNode(PnpId(0x0303), 0), EndInstanceNode()});
  Append(out, UsbClassNode(0xFFFF, 0xFFFF, 0x03, 0x01, 0x01));  // any USB boot keyboard
  Append(out, EndEntireNode());
  return out;
}

Bytes ErrOutPath() {
  Bytes out = SerialTerminal();
  Append(out, EndEntireNode());
  return out;
}

Bytes SetupValue(bool asShipped) {
  Bytes setup = Filler(400, 7);
  // Two settings the user changed after the first boot.
  setup[0x11] = asShipped ? 1 : 0;
  setup[0x42] = asShipped ? 0 : 1;
  return setup;
}

Bytes UsbConfigDefaults() {
  return {0x01, 0x01, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
}

Bytes MemoryTraining() { return Filler(256, 11); }

Bytes FanCurve() {
  // (temperature in °C, duty in %) pairs.
  return {30, 20, 45, 30, 60, 50, 75, 80, 85, 100};
}

Bytes ConsoleRedirection() {
  Bytes out{0x01, 0x00};  // enabled, terminal type VT100
  PutLe(out, 115200, 4);
  out.insert(out.end(), {8, 1, 1, 0});  // data bits, parity none, stop bits 1, no flow control
  return out;
}

Bytes HardwareErrorRecord() {
  // A Common Platform Error Record: record header, one section descriptor, and
  // the section body.
  const Bytes section = Filler(64, 23);
  Bytes out{'C', 'P', 'E', 'R'};
  PutLe(out, 0x0101, 2);                                          // Revision
  PutLe(out, 0xFFFFFFFF, 4);                                      // SignatureEnd
  PutLe(out, 1, 2);                                               // SectionCount
  PutLe(out, 2, 4);                                               // ErrorSeverity: corrected
  PutLe(out, 0x2, 4);                                             // ValidationBits: timestamp valid
  PutLe(out, 128 + 72 + section.size(), 4);                       // RecordLength
  Append(out, {0x00, 0x14, 0x09, 0x00, 0x01, 0x12, 0x25, 0x20});  // 2025-12-01 09:14:00
  out.resize(out.size() + 16 + 16 + 16, 0);  // PlatformID, PartitionID, CreatorID
  out.resize(out.size() + 16, 0);            // NotificationType
  PutLe(out, 1, 8);                          // RecordID
  PutLe(out, 0, 4);                          // Flags
  PutLe(out, 0, 8);                          // PersistenceInfo
  out.resize(128, 0);                        // Reserved
  PutLe(out, 128 + 72, 4);                   // SectionOffset
  PutLe(out, section.size(), 4);             // SectionLength
  PutLe(out, 0x0100, 2);                     // Revision
  out.push_back(0);                          // ValidationBits
  out.push_back(0);                          // Reserved
  PutLe(out, 1, 4);                          // Flags: primary
  out.resize(out.size() + 16 + 16, 0);       // SectionType, FRUId
  PutLe(out, 2, 4);                          // SectionSeverity
  out.resize(128 + 72, 0);                   // FRUText
  Append(out, section);
  return out;
}

Bytes HotKey() {
  Bytes out;
  PutLe(out, 0x40000000u, 4);  // KeyData: InputKeyCount 1, no shift state
  PutLe(out, Crc32(BootOption(3)), 4);
  PutLe(out, 0x0003, 2);  // BootOption
  PutLe(out, 0x0016, 2);  // ScanCode: F12
  PutLe(out, 0x0000, 2);  // UnicodeChar
  return out;
}

Bytes X509List(std::size_t certificateSize, std::uint32_t seed) {
  Bytes certificate = Filler(certificateSize, seed);
  // A DER SEQUENCE with a two-byte length, like every certificate of this size.
  certificate[0] = 0x30;
  certificate[1] = 0x82;
  certificate[2] = static_cast<std::uint8_t>((certificateSize - 4) >> 8);
  certificate[3] = static_cast<std::uint8_t>(certificateSize - 4);
  return SignatureList(kCertX509Guid, {certificate});
}

Bytes Sha256List(int hashes, std::uint32_t seed) {
  std::vector<Bytes> signatures;
  for (int i = 0; i < hashes; ++i)
    signatures.push_back(Filler(32, seed + static_cast<std::uint32_t>(i)));
  return SignatureList(kCertSha256Guid, signatures);
}

}  // namespace nvexample
