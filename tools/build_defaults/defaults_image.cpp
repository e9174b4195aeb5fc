/*
 * Encodes lists of variables as store images, at two levels. BuildDefaultsFileImage encodes each
 * section with EncodeStore, wraps the result as the value of a variable, and runs EncodeStore
 * again over those two variables. EncodeStore makes two passes: the first assigns GUID indexes and
 * adds up sizes, the second writes into an image of exactly that size.
 */
#include "defaults_image.h"

#include "store/nvram_guids.h"
#include "host/image_builder/nvram_image_builder.h"
#include "uefi/variable_attributes.h"

namespace build_defaults {

namespace {

constexpr std::size_t kMaxRecordSize = 0xFFFE;
// The index in a record is a single byte, 0 to 255.
constexpr std::size_t kMaxGuids = 256;
constexpr std::size_t kGuidEntrySize = 16;

// Record flags for the attributes; NV and BS follow from the store itself.
struct AttributeFlag {
  std::uint32_t Attribute;
  std::uint8_t Flag;
};

constexpr AttributeFlag kAttributeFlags[] = {
    {EFI_VARIABLE_RUNTIME_ACCESS, nvimage::kRuntime},
    {EFI_VARIABLE_HARDWARE_ERROR_RECORD, nvimage::kHwErrorRecord},
};

std::uint8_t RecordFlags(std::uint32_t attributes) {
  std::uint8_t flags = nvimage::kValid | nvimage::kAsciiName;
  for (const AttributeFlag& entry : kAttributeFlags) {
    if ((attributes & entry.Attribute) != 0) flags |= entry.Flag;
  }
  return flags;
}

// EncodeStore sizes the image from this sum, so it has to match the bytes a record really takes.
std::size_t RecordSize(const DefaultVariable& variable) {
  return 10 + 1 + variable.Name.size() + 1 + variable.Value.size();
}

}  // namespace

std::variant<Bytes, std::string> EncodeStore(const std::vector<DefaultVariable>& variables) {
  std::vector<EFI_GUID> guids;
  std::vector<std::uint8_t> indexes;
  std::size_t recordBytes = 0;
  for (const DefaultVariable& variable : variables) {
    std::size_t index = 0;
    while (index < guids.size() && !GuidEquals(guids[index], variable.Guid)) ++index;
    // No match leaves index at the end of the table, which is where the new GUID goes. GUIDs A, B,
    // A give the indexes 0, 1, 0. Testing the limit before adding keeps index at 255 or less, so
    // the cast below loses nothing.
    if (index == guids.size()) {
      if (guids.size() == kMaxGuids) return std::string("more than 256 vendor GUIDs");
      guids.push_back(variable.Guid);
    }
    indexes.push_back(static_cast<std::uint8_t>(index));
    // This also bounds a whole nested store when it comes back as a value: under "StdDefaults" the
    // other record bytes take 23, leaving 65511 for the store.
    if (RecordSize(variable) > kMaxRecordSize) {
      return variable.Name + ": a record of " + std::to_string(RecordSize(variable)) +
             " bytes, more than " + std::to_string(kMaxRecordSize);
    }
    recordBytes += RecordSize(variable);
  }

  // A single 21-byte record with its GUID gives 21 + 10 + 16 = 47 bytes.
  nvimage::StoreImageBuilder store(recordBytes + kErasedGap + kGuidEntrySize * guids.size());
  for (std::size_t i = 0; i < guids.size(); ++i) store.Guid(i, guids[i]);
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const DefaultVariable& variable = variables[i];
    store.HeadRecord(RecordFlags(variable.Attributes), indexes[i], WideName(variable.Name),
                     variable.Value);
  }
  return std::move(store.Image());
}

std::variant<Bytes, std::string> BuildDefaultsFileImage(const DefaultsDescription& description) {
  struct Nested {
    const char* Name;
    const std::vector<DefaultVariable>* Variables;
  };
  const Nested nested[] = {{"StdDefaults", &description.Standard},
                           {"MfgDefaults", &description.Manufacturing}};
  std::vector<DefaultVariable> images;
  for (const Nested& store : nested) {
    auto image = EncodeStore(*store.Variables);
    if (auto* error = std::get_if<std::string>(&image)) {
      return std::string(store.Name) + ": " + *error;
    }
    // Line is 0 because no description line gave this variable. Both wrappers share one GUID, so
    // the outer table has a single entry.
    images.push_back(DefaultVariable{store.Name, DefaultsVariableGuid,
                                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                     std::move(std::get<Bytes>(image)), 0});
  }
  return EncodeStore(images);
}

}  // namespace build_defaults
