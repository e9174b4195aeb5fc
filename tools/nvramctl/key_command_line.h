// The command lines of the two key-provisioning commands, which build files
// without booting: siglist (an EFI_SIGNATURE_LIST) and sign (the payload of
// a time-based authenticated write).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nvramctl {

struct SiglistArguments {
  std::string Owner;                      // GUID of every entry's owner
  std::vector<std::string> X509Files;     // --x509: PEM or DER certificates
  std::vector<std::string> Sha256Hashes;  // --sha256: 64 hex digits each
  std::string Out;
};

struct SignArguments {
  std::vector<std::string> Operands;  // NAME GUID
  std::string Attributes = "NV,BS,RT,AT";
  std::optional<std::string> Timestamp;  // "YYYY-MM-DD HH:MM:SS"; the clock's UTC time when absent
  bool Append = false;
  std::string Cert;  // PEM: the signer's certificate, then any issuers to carry along
  std::string Key;   // PEM: the signer's private key
  std::string In;    // the variable's new data (or what an append adds)
  std::string Out;
};

// Each adds its subcommand to `app`; parsing fills the arguments.
CLI::App* AddSiglistCommand(CLI::App& app, SiglistArguments& arguments);
CLI::App* AddSignCommand(CLI::App& app, SignArguments& arguments);

}  // namespace nvramctl
