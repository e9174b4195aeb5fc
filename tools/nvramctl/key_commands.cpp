#include "key_commands.h"

#include "argument_text.h"
#include "auth_payload.h"
#include "bit_names.h"
#include "certificate_files.h"
#include "command_line.h"
#include "file_bytes.h"
#include "file_replacement.h"
#include "hex_text.h"
#include "pkcs7_signer.h"
#include "signature_list_builder.h"
#include "tool_error.h"
#include "uefi/variable_attributes.h"

namespace nvramctl {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }

// The length is checked on the decoded bytes: 62 digits decode cleanly to 31 bytes and are still
// refused.
std::vector<Sha256Hash> HashArguments(const std::vector<std::string>& texts) {
  std::vector<Sha256Hash> hashes;
  for (const std::string& text : texts) {
    const std::optional<Bytes> bytes = ParseHexBytes(text);
    if (!bytes || bytes->size() != sizeof(Sha256Hash)) {
      Usage("malformed --sha256 '" + text + "': expected 64 hex digits");
    }
    hashes.emplace_back();
    std::copy(bytes->begin(), bytes->end(), hashes.back().begin());
  }
  return hashes;
}

std::string Count(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int RunSiglistCommand(const SiglistArguments& arguments, std::ostream& out) {
  const EFI_GUID owner = VariableGuidArgument(arguments.Owner);
  if (arguments.X509Files.empty() == arguments.Sha256Hashes.empty()) {
    Usage("siglist takes --x509 FILE... or --sha256 HEX...");
  }
  const std::vector<Sha256Hash> hashes = HashArguments(arguments.Sha256Hashes);
  Bytes lists;
  std::size_t listCount = 0;
  for (const std::string& path : arguments.X509Files) {
    for (const Bytes& der : ReadCertificates(path)) {
      AppendBytes(lists, X509SignatureList(owner, der));
      ++listCount;
    }
  }
  if (!hashes.empty()) {
    lists = Sha256SignatureList(owner, hashes);
    listCount = 1;
  }
  ReplaceFile(arguments.Out, lists, "output file");
  out << arguments.Out << ": " << Count(listCount, "signature list", "signature lists") << " of "
      << (hashes.empty() ? Count(listCount, "X.509 certificate", "X.509 certificates")
                         : Count(hashes.size(), "SHA-256 hash", "SHA-256 hashes")) << ", "
      << lists.size() << " bytes\n";
  return 0;
}

int RunSignCommand(const SignArguments& arguments, std::ostream& out) {
  const std::u16string name = VariableNameArgument(arguments.Operands.at(0));
  const EFI_GUID guid = VariableGuidArgument(arguments.Operands.at(1));
  std::optional<std::uint32_t> attributes = ParseAttributes(arguments.Attributes);
  if (!attributes) {
    Usage("malformed --attrs '" + arguments.Attributes +
          "': expected names NV,BS,RT,HR,AT,AW or a hex number");
  }
  if (arguments.Append) *attributes |= EFI_VARIABLE_APPEND_WRITE;
  const std::optional<EfiTime> time =
      arguments.Timestamp ? ParseEfiTime(*arguments.Timestamp) : CurrentEfiTime();
  if (!time) {
    Usage("malformed --timestamp '" + *arguments.Timestamp +
          "': expected \"YYYY-MM-DD HH:MM:SS\", a date from 1900 on");
  }

  const Bytes data = ReadFileBytes(arguments.In, InputFile::SignedData);
  const SigningIdentity signer{ReadCertificates(arguments.Cert),
                               ReadFileBytes(arguments.Key, InputFile::Key)};
  const EfiTimeBytes timeStamp = EfiTimeLayout(*time);
  const Bytes signedData =
      DetachedSignedData(AuthDigestInput(name, guid, *attributes, timeStamp, data), signer);
  const Bytes payload = TimeBasedAuthPayload(timeStamp, signedData, data);
  ReplaceFile(arguments.Out, payload, "output file");

  const bool append = (*attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  out << arguments.Out << ": " << payload.size() - data.size() << " bytes of descriptor and "
      << data.size() << " of data, signed for attributes " << AttributesText(*attributes)
      << "; write it with: nvramctl " << (append ? "append " : "set ") << arguments.Operands[0]
      << " " << arguments.Operands[1] << " --attrs "
      << Hex(*attributes & ~EFI_VARIABLE_APPEND_WRITE) << " --file " << arguments.Out << "\n";
  return 0;
}

}  // namespace nvramctl
