// The parameter blocks of each function: exact sizes, name sizes and
// terminators. A malformed block gets EFI_INVALID_PARAMETER, changes nothing
// and writes nothing but the status.
#include <gtest/gtest.h>

#include "services/services_state.h"
#include "services/set_variable_entry.h"
#include "tests/variable_smm/support/smi_machine.h"

namespace nvtest {
namespace {

// One malformed request: Build makes the block for the function code it is given, and Functions
// lists the calls that must refuse it. A builder for a single function may ignore the argument, as
// the query cases do.
struct BlockCase {
  const char* Name;
  Bytes (*Build)(UINT64 function);
  std::vector<UINT64> Functions;
};

// An empty optional makes VariableBlock store the real length, so a case states just the field it
// falsifies: {} and 9 with the 8-byte kValue give a correct NameSize and a DataSize one too large.
// The extra bytes are zeros that no size field covers.
Bytes Named(UINT64 function, const Bytes& name, const Bytes& data, std::optional<UINT64> nameSize,
            std::optional<UINT64> dataSize, std::size_t extra = 0) {
  return VariableBlock({.Function = function, .Attributes = kNvBs, .Name = name, .Data = data,
                        .NameSize = nameSize, .DataSize = dataSize, .Extra = extra});
}

// NameBytes adds the terminator, so this is 12 bytes; with the 8 of kValue and the 0x30-byte
// header, a well-formed block has 68.
const Bytes kName = NameBytes(u"Block");
const Bytes kValue = Fill(8, 1);

// Must stay above the table, which copies it: namespace-scope objects of one source file are
// initialised in order of definition.
const std::vector<UINT64> kGetAndSet = {SMI_GET_VARIABLE, SMI_SET_VARIABLE};

// In some rows the other size makes up for the bad one, so that the sum alone cannot reveal it:
// NameSizeZero pairs 0 with 20 and NameSizeOne pairs 1 with 19, both adding up to the 20 bytes
// present. DataSizeWraps holds 2^64 - 0x30, which added to the 0x30 header gives 0 in 64 bits, so
// a check that adds before comparing would see a small total. "Lk" takes 6 bytes with its
// terminator, and the two area size cases claim 4 and 8.
const BlockCase kMalformedVariableBlocks[] = {
    {"HeaderOnly", [](UINT64 f) { return FunctionOnly(f, 0x30); }, kGetAndSet},
    {"ShorterThanHeader", [](UINT64 f) { return FunctionOnly(f, 0x28); }, kGetAndSet},
    {"NameSizeZero", [](UINT64 f) { return Named(f, kName, kValue, 0, 12 + 8); }, kGetAndSet},
    {"NameSizeOne", [](UINT64 f) { return Named(f, kName, kValue, 1, 11 + 8); }, kGetAndSet},
    {"NameSizeOdd",
     [](UINT64 f) { return Named(f, Bytes{'A', 0, 0}, kValue, 3, 8); }, kGetAndSet},
    {"NameSizeBeyondBlock",
     [](UINT64 f) { return Named(f, kName, {}, kName.size() + 2, 0); }, kGetAndSet},
    {"NameSizeHuge", [](UINT64 f) { return Named(f, kName, kValue, ~UINT64{0}, 8); }, kGetAndSet},
    {"NameWithoutTerminator",
     [](UINT64 f) { return Named(f, Bytes{'A', 0, 'B', 0}, kValue, 4, 8); }, kGetAndSet},
    {"DataSizeOneShort", [](UINT64 f) { return Named(f, kName, kValue, {}, 7); }, kGetAndSet},
    {"DataSizeOneLong", [](UINT64 f) { return Named(f, kName, kValue, {}, 9); }, kGetAndSet},
    {"OneByteMoreThanTheSizesAddUpTo",
     [](UINT64 f) { return Named(f, kName, kValue, {}, {}, 1); }, kGetAndSet},
    {"DataSizeWraps",
     [](UINT64 f) { return Named(f, kName, kValue, {}, ~UINT64{0} - 0x2F); }, kGetAndSet},
    // GetNextVariableName and RequestVariableLock.
    {"NameHeaderOnly", [](UINT64 f) { return FunctionOnly(f, 0x20); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"AreaSizeNotTheRest",
     [](UINT64 f) { return NameBlock(f, NameBytes(u"Lk"), kOwnGuid, 4); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"AreaSizeLargerThanTheRest",
     [](UINT64 f) { return NameBlock(f, NameBytes(u"Lk"), kOwnGuid, 8); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"AreaOfOneByte", [](UINT64 f) { return NameBlock(f, Bytes{0}, kOwnGuid); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"AreaWithoutTerminator",
     [](UINT64 f) { return NameBlock(f, Bytes{'L', 0, 'k', 0}, kOwnGuid); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"OddAreaWithoutTerminator",
     [](UINT64 f) { return NameBlock(f, Bytes{'L', 0, 'k', 0, 0}, kOwnGuid); },
     {SMI_GET_NEXT_VARIABLE_NAME, SMI_REQUEST_VARIABLE_LOCK}},
    {"LockNameOdd", [](UINT64 f) { return NameBlock(f, Bytes{'L', 0, 0, 0, 0}, kOwnGuid); },
     {SMI_REQUEST_VARIABLE_LOCK}},
    {"LockLastCharacterNotZero",
     [](UINT64 f) { return NameBlock(f, Bytes{'L', 0, 0, 0, 'k', 0}, kOwnGuid); },
     {SMI_REQUEST_VARIABLE_LOCK}},
    // QueryVariableInfo and exit-boot-services: exact sizes.
    {"Query48Bytes", [](UINT64) { return QueryBlock(kNvBs, 48); }, {SMI_QUERY_VARIABLE_INFO}},
    {"Query39Bytes", [](UINT64) { return QueryBlock(kNvBs, 39); }, {SMI_QUERY_VARIABLE_INFO}},
    {"Query8Bytes", [](UINT64) { return QueryBlock(kNvBs, 8); }, {SMI_QUERY_VARIABLE_INFO}},
    {"ExitBootServices16Bytes", [](UINT64 f) { return FunctionOnly(f, 16); },
     {SMI_EXIT_BOOT_SERVICES}},
    {"ExitBootServices9Bytes", [](UINT64 f) { return FunctionOnly(f, 9); },
     {SMI_EXIT_BOOT_SERVICES}},
};

class SmiMalformedBlockTest : public SmiMachineTest,
                              public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SmiMalformedBlockTest, IsInvalidAndChangesNothing) {
  // Stored by direct service calls, so the set-up does not rely on the handler under test. "Block"
  // and "Lk" are names the cases use, and the 4-byte value differs from kValue, so an accepted
  // SetVariable would show in the images.
  ASSERT_STATUS(EFI_SUCCESS, SetVariableEntry(const_cast<CHAR16*>(u"Block"),
                                              const_cast<EFI_GUID*>(&kOwnGuid), kNvBs, 4,
                                              Fill(4, 9).data()));
  ASSERT_STATUS(EFI_SUCCESS, SetVariableEntry(const_cast<CHAR16*>(u"Lk"),
                                              const_cast<EFI_GUID*>(&kOwnGuid), kNvBs, 4,
                                              Fill(4, 9).data()));
  const Bytes mainBefore = MainImage();
  const Bytes volatileBefore = VolatileImage();
  const UINT64 lockCount = gServices.LockList.Pool->Count;
  for (const UINT64 function : GetParam().Functions) {
    SCOPED_TRACE(function);
    const Bytes block = GetParam().Build(function);
    const Delivery delivery = Send(block);
    // A refusal is not a handler failure: the core gets success, and the caller reads the error
    // from the block's first 8 bytes, where the function code was. That is why the comparison
    // below starts at byte 8.
    EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
    EXPECT_EQ(delivery.Status(), EFI_INVALID_PARAMETER);
    // Nothing but the function code changed.
    EXPECT_TRUE(std::equal(block.begin() + 8, block.end(), delivery.Block.begin() + 8));
    // Send puts 64 bytes of fill behind the block, which a write that trusts an overstated size
    // would hit.
    EXPECT_TRUE(delivery.TailIntact);
  }
  EXPECT_EQ(MainImage(), mainBefore);
  EXPECT_EQ(VolatileImage(), volatileBefore);
  EXPECT_EQ(gServices.LockList.Pool->Count, lockCount);
  // Matters for the 9- and 16-byte exit-boot-services cases, which must not switch the phase.
  EXPECT_EQ(gDriverFlags.AtRuntime, 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SmiMalformedBlockTest, ::testing::ValuesIn(kMalformedVariableBlocks),
                         CaseName<BlockCase>);

using SmiBlockTest = SmiMachineTest;

// Unlike the lock request, which refuses an odd size, this call takes one as long as a terminator
// lies within the area.
TEST_F(SmiBlockTest, GetNextVariableNameAcceptsAnOddAreaWithATerminatorInIt) {
  ASSERT_EQ(SmiSet(u"Odd", kOwnGuid, kNvBs, Fill(4, 2)), EFI_SUCCESS);
  // "" and one spare byte: 3 bytes of area.
  const Delivery first = Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, Bytes{0, 0, 0x77}, kOwnGuid));
  // The area holds one character at most: the first name needs 8 bytes.
  EXPECT_EQ(first.Status(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Get64(first.Block, 8), 8u);
  EXPECT_EQ(first.Block[0x22], 0x77) << "a failed call leaves the name area as it was";

  // Becomes 2 zero bytes and 7 of 0x55: an empty name, which starts the walk, in a 9-byte buffer.
  Bytes area = NameBytes(u"");
  area.resize(9, 0x55);  // room for "Odd" and one byte over
  const Delivery next = Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, area, EFI_GUID{}));
  EXPECT_EQ(next.Status(), EFI_SUCCESS);
  // The size comes back as the 8 bytes used, not the 9 offered.
  EXPECT_EQ(Get64(next.Block, 8), 8u);
  EXPECT_EQ(Bytes(next.Block.begin() + 0x20, next.Block.begin() + 0x28), NameBytes(u"Odd"));
  EXPECT_EQ(next.Block[0x28], 0x55) << "only the name and its terminator are written";
  EXPECT_TRUE(GuidEquals(GetGuid(next.Block, 0x10), kOwnGuid));
}

TEST_F(SmiBlockTest, AnEarlierTerminatorEndsTheName) {
  // NameSize covers "Ab\0x\0": the name the service sees is "Ab".
  ASSERT_EQ(SmiSet(u"Ab", kOwnGuid, kNvBs, Fill(4, 2)), EFI_SUCCESS);
  // Five characters in 10 bytes; the last one is a terminator, so the block is well formed despite
  // the earlier one.
  const Bytes name{'A', 0, 'b', 0, 0, 0, 'x', 0, 0, 0};
  const Delivery get = Send(VariableBlock({.Function = SMI_GET_VARIABLE, .Name = name,
                                           .Data = Bytes(4, 0)}));
  EXPECT_EQ(get.Status(), EFI_SUCCESS);
  // The data position follows NameSize, not the first terminator: it starts at 0x30 + 10 = 0x3A
  // rather than at 0x36.
  EXPECT_EQ(Bytes(get.Block.end() - 4, get.Block.end()), Fill(4, 2));
}

}  // namespace
}  // namespace nvtest
