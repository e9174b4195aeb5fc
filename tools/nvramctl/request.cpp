#include "request.h"

#include "argument_text.h"
#include "file_bytes.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Never returns, so callers may dereference an optional straight after testing it and calling
// this.
[[noreturn]] void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }

// Where the positional arguments go: the count each command takes, and whether
// one more in front is the IMAGE of the offline form.
struct OperandShape {
  Command Which;
  std::size_t Count;  // without IMAGE
  bool ImageForm;
  bool Variable;  // NAME GUID
};
// A new command needs its own row: ShapeOf answers a missing one with Dump's, which takes no
// operands but allows an IMAGE.
constexpr OperandShape kShapes[] = {
    {Command::Dump, 0, true, false},         {Command::List, 0, true, false},
    {Command::Get, 2, true, true},           {Command::Set, 2, false, true},
    {Command::Delete, 2, false, true},       {Command::Append, 2, false, true},
    {Command::Query, 0, false, false},       {Command::Lock, 2, false, true},
    {Command::ReadyToLock, 0, false, false}, {Command::ExitBootServices, 0, false, false},
    {Command::Smi, 1, false, false},         {Command::Batch, 0, false, false},
    {Command::SecureBoot, 0, false, false},  {Command::Settings, 0, false, false},
    {Command::CarryOver, 1, false, false},   {Command::MoveStore, 3, false, false},
    {Command::Mount, 1, false, false},
};

const OperandShape& ShapeOf(Command command) {
  for (const OperandShape& shape : kShapes) {
    if (shape.Which == command) return shape;
  }
  return kShapes[0];
}

std::vector<std::uint8_t> ValueArgument(const CommandOptions& options, const char* command) {
  const int given = int{options.Data.has_value()} + int{options.String.has_value()} +
                    int{options.File.has_value()};
  if (given != 1) Usage(std::string(command) + " takes exactly one of --data, --string, --file");
  if (options.Data) {
    std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(*options.Data);
    if (!bytes) Usage("malformed --data '" + *options.Data + "': expected hex digits, two a byte");
    return *bytes;
  }
  if (options.String) return {options.String->begin(), options.String->end()};
  return ReadFileBytes(*options.File, InputFile::Value);
}

}  // namespace

Request ReadRequest(const CommandOptions& options, bool json) {
  Request request;
  request.Which = options.Selected;
  request.StoreOnly = options.StoreOnly;
  request.Json = options.Json || json;
  request.Raw = options.Raw;
  const char* name = CommandName(options.Selected);
  if (request.Raw && request.Json) Usage("--raw excludes --json");

  const OperandShape& shape = ShapeOf(options.Selected);
  std::vector<std::string> operands = options.Operands;
  if (shape.ImageForm && operands.size() == shape.Count + 1) {
    request.Image = operands.front();
    operands.erase(operands.begin());
  }
  if (operands.size() != shape.Count) Usage("usage: " + CommandUsage(options.Selected));
  if (request.StoreOnly && !request.Image) {
    Usage("--store-only reads an IMAGE file: " + CommandUsage(options.Selected));
  }
  if (shape.Variable) {
    request.NamesVariable = true;
    request.Name = VariableNameArgument(operands[0]);
    request.Guid = VariableGuidArgument(operands[1]);
  }
  if (options.Attributes) {
    request.Attributes = ParseAttributes(*options.Attributes);
    if (!request.Attributes) {
      Usage("malformed --attrs '" + *options.Attributes +
            "': expected names NV,BS,RT,HR,AT,AW or a hex number");
    }
  }
  if (options.Selected == Command::Set && !request.Attributes) Usage("set needs --attrs");
  if (options.Selected == Command::Set || options.Selected == Command::Append) {
    request.Data = ValueArgument(options, name);
  }
  if (options.Selected == Command::Smi) {
    std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(operands[0]);
    if (!bytes) Usage("malformed buffer '" + operands[0] + "': expected hex digits, two a byte");
    request.Data = std::move(*bytes);
  }
  if (options.Selected == Command::CarryOver) {
    request.NewImage = operands[0];
    request.Data = ReadFileBytes(request.NewImage, InputFile::NewImage);
    request.Apply = options.Apply;
    request.Output = options.Output;
  }
  if (options.Selected == Command::Mount) {
    request.MountPoint = operands[0];
    request.KeepBootPhase = options.KeepBootPhase;
  }
  if (options.Selected == Command::MoveStore) {
    const char* what[] = {"ADDRESS", "BACKUP", "SIZE"};
    std::uint64_t* into[] = {&request.NewStore, &request.NewBackup, &request.NewSize};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::optional<std::uint64_t> number = ParseNumber(operands[i]);
      if (!number) Usage(std::string("malformed ") + what[i] + " '" + operands[i] + "': expected a number");
      *into[i] = *number;
    }
  }
  return request;
}

}  // namespace nvramctl
