/*
 * Builds UEFI device paths and load options as plain byte vectors, together with a CRC-32 over
 * such bytes. The node functions lay out a body in field order and pass it to one helper, which
 * puts the type, sub-type and length in front. Callers join the nodes, close the path with an end
 * node and hand it to LoadOption as the file path. Multi-byte integers go through PutLe, so the
 * result does not depend on the host's byte order.
 */
#include "device_path_bytes.h"

namespace nvexample {

namespace {

// Device path node types and sub-types, as UEFI numbers them.
enum : std::uint8_t {
  kHardwarePath = 0x01,
  kAcpiPath = 0x02,
  kMessagingPath = 0x03,
  kMediaPath = 0x04,
  kEndPath = 0x7F,
};

// The length field counts the 4-byte header as well as the body: AcpiAdrNode has a 4-byte body and
// so starts 02 03 08 00. It is 16 bits wide, so a body may have at most 65531 bytes.
Bytes Node(std::uint8_t type, std::uint8_t subType, const Bytes& body) {
  Bytes out{type, subType};
  PutLe(out, 4 + body.size(), 2);
  Append(out, body);
  return out;
}

}  // namespace

// Lowest byte first: 0x1234 with width 2 appends 34 12. Bits above the width are dropped silently,
// and the width must not exceed 8, the size of the value.
void PutLe(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The terminator is written even for empty text, so "A" takes 4 bytes and "" takes 2.
void PutUcs2(Bytes& out, std::u16string_view text) {
  for (char16_t c : text) PutLe(out, c, 2);
  PutLe(out, 0, 2);
}

// The two arguments must be different vectors, because insert may not take its range from the
// vector it grows.
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(all, part);
  return all;
}

Bytes AcpiNode(std::uint32_t hid, std::uint32_t uid) {
  Bytes body;
  PutLe(body, hid, 4);
  PutLe(body, uid, 4);
  return Node(kAcpiPath, 0x01, body);
}

Bytes AcpiAdrNode(std::uint32_t adr) {
  Bytes body;
  PutLe(body, adr, 4);
  return Node(kAcpiPath, 0x03, body);
}

// The function number precedes the device number in the node, the reverse of the parameter order:
// PciNode(0x1F, 2) gives 01 01 06 00 02 1F.
Bytes PciNode(std::uint8_t device, std::uint8_t function) {
  return Node(kHardwarePath, 0x01, {function, device});
}

Bytes SataNode(std::uint16_t hbaPort, std::uint16_t multiplierPort, std::uint16_t lun) {
  Bytes body;
  PutLe(body, hbaPort, 2);
  PutLe(body, multiplierPort, 2);
  PutLe(body, lun, 2);
  return Node(kMessagingPath, 0x12, body);
}

Bytes NvmeNode(std::uint32_t namespaceId, std::uint64_t eui64) {
  Bytes body;
  PutLe(body, namespaceId, 4);
  PutLe(body, eui64, 8);
  return Node(kMessagingPath, 0x17, body);
}

Bytes UsbNode(std::uint8_t parentPort, std::uint8_t interface) {
  return Node(kMessagingPath, 0x05, {parentPort, interface});
}

Bytes UsbClassNode(std::uint16_t vendor, std::uint16_t product, std::uint8_t deviceClass,
                   std::uint8_t subClass, std::uint8_t protocol) {
  Bytes body;
  PutLe(body, vendor, 2);
  PutLe(body, product, 2);
  body.push_back(deviceClass);
  body.push_back(subClass);
  body.push_back(protocol);
  return Node(kMessagingPath, 0x0F, body);
}

Bytes MacNode(const std::array<std::uint8_t, 6>& mac) {
  Bytes body(32, 0);  // the address, padded to 32 bytes
  std::copy(mac.begin(), mac.end(), body.begin());
  body.push_back(0x01);  // IfType: Ethernet
  return Node(kMessagingPath, 0x0B, body);
}

// Every field is zero. The body adds up to 23 bytes, which makes a node of 27.
Bytes Ipv4Node() {
  // Local and remote address, ports, protocol, StaticIpAddress, gateway, mask.
  Bytes body(4 + 4 + 2 + 2 + 2 + 1 + 4 + 4, 0);
  return Node(kMessagingPath, 0x0C, body);
}

Bytes UartNode(std::uint64_t baud) {
  Bytes body;
  PutLe(body, 0, 4);  // Reserved
  PutLe(body, baud, 8);
  body.push_back(8);  // DataBits
  body.push_back(1);  // Parity: none
  body.push_back(1);  // StopBits: 1
  return Node(kMessagingPath, 0x0E, body);
}

Bytes VendorMessagingNode(const EFI_GUID& guid) {
  return Node(kMessagingPath, 0x0A, nvimage::GuidBytes(guid));
}

Bytes HardDriveGptNode(std::uint32_t partition, std::uint64_t start, std::uint64_t size,
                       const EFI_GUID& signature) {
  Bytes body;
  PutLe(body, partition, 4);
  PutLe(body, start, 8);
  PutLe(body, size, 8);
  Append(body, nvimage::GuidBytes(signature));
  body.push_back(0x02);  // MBRType: GPT
  body.push_back(0x02);  // SignatureType: GUID
  return Node(kMediaPath, 0x01, body);
}

Bytes FilePathNode(std::u16string_view path) {
  Bytes body;
  PutUcs2(body, path);
  return Node(kMediaPath, 0x04, body);
}

// An empty body leaves just the header, 7F 01 04 00. This node separates instances within one
// path, while the next one ends the whole path.
Bytes EndInstanceNode() { return Node(kEndPath, 0x01, {}); }
Bytes EndEntireNode() { return Node(kEndPath, 0xFF, {}); }

// The path length is stored ahead of the description, but the path itself follows it. No end node
// is added here, so filePath must already contain one. Optional data has no length field; it is
// whatever remains after the path.
Bytes LoadOption(std::uint32_t attributes, std::u16string_view description, const Bytes& filePath,
                 const Bytes& optionalData) {
  Bytes out;
  PutLe(out, attributes, 4);
  PutLe(out, filePath.size(), 2);
  PutUcs2(out, description);
  Append(out, filePath);
  Append(out, optionalData);
  return out;
}

std::uint32_t Crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // Bitwise form of the reflected CRC-32. The subtraction yields all ones when the low bit is
    // set and zero otherwise, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // The final inversion undoes the all-ones start for empty input, which gives 0. The ASCII digits
  // "123456789" give 0xCBF43926.
  return ~crc;
}

}  // namespace nvexample
