/*
 * Declares the siglist and sign subcommands with CLI11 and ties each option to a field of the
 * caller's argument struct. Parsing checks only presence, count and exclusion; the text of GUIDs,
 * hashes, attributes and times is examined later, when the command runs. The options hold
 * references to the structs, so these must outlive the parse.
 */
#include "key_command_line.h"

namespace nvramctl {

CLI::App* AddSiglistCommand(CLI::App& app, SiglistArguments& arguments) {
  CLI::App* sub = app.add_subcommand(
      "siglist",
      "Writes an EFI_SIGNATURE_LIST file: a list for each X.509 certificate, or one list of "
      "SHA-256 hashes (never boots)");
  sub->add_option("--owner", arguments.Owner, "GUID of the entries' owner")->required();
  CLI::Option* x509 = sub->add_option("--x509", arguments.X509Files,
                                      "Certificate files, PEM (one or more each) or DER");
  // Both kinds together fail the parse. Neither kind passes it, and RunSiglistCommand rejects that
  // case.
  sub->add_option("--sha256", arguments.Sha256Hashes, "SHA-256 hashes, 64 hex digits each")
      ->excludes(x509);
  sub->add_option("--out", arguments.Out, "The file to write")->required();
  return sub;
}

CLI::App* AddSignCommand(CLI::App& app, SignArguments& arguments) {
  CLI::App* sub = app.add_subcommand(
      "sign",
      "Writes the payload of a time-based authenticated write of NAME GUID: the "
      "EFI_VARIABLE_AUTHENTICATION_2 descriptor, signed with --cert and --key, then the data "
      "of --in; set or append writes it with the same attributes (never boots)");
  // Exactly two values, so RunSignCommand can take element 0 as the name and element 1 as the
  // GUID.
  sub->add_option("ARGS", arguments.Operands, "NAME GUID")->type_name("")->expected(2)->required();
  sub->add_option("--attrs", arguments.Attributes,
                  "Attributes the write will pass: names NV,BS,RT,HR,AT,AW or a hex number")
      ->capture_default_str();
  // Set through a callback so that the optional stays empty when the option is absent, which
  // selects the current time.
  sub->add_option_function<std::string>(
      "--timestamp", [&arguments](const std::string& text) { arguments.Timestamp = text; },
      "\"YYYY-MM-DD HH:MM:SS\" in UTC (default: now)");
  sub->add_flag("--append", arguments.Append, "For an append: adds AW to the attributes");
  sub->add_option("--cert", arguments.Cert, "PEM: the signer's certificate, then its issuers")
      ->required();
  sub->add_option("--key", arguments.Key, "PEM: the signer's private key")->required();
  sub->add_option("--in", arguments.In, "The data (empty for a delete)")->required();
  sub->add_option("--out", arguments.Out, "The file to write")->required();
  return sub;
}

}  // namespace nvramctl
