// The test driver image mapped into emulated SMRAM and run: its relocations
// hold wherever it lands (and without them it runs only at its ImageBase), it
// starts from the file's data at every mapping, its sections keep their
// protections, its port I/O reaches the bus, and a fault of any kind inside it
// says where before the process ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/pe/mapped_image.h"
#include "host/pe/pe_image.h"
#include "host/smm/port_bus.h"
#include "host/smm/smram_allocator.h"
#include "pe_test_image/test_image_interface.h"
#include "pe_test_image_file.h"

namespace {

using host::PortAccess;
using host::PortDirection;
using host::pe::MappedImage;
using pe_test_image::TestTable;

// Maps the test image into one MiB of emulated SMRAM and calls its entry with a TestTable in place
// of the system table. The table's Request selects what the image does; results come back through
// the Report callback or the table's In array, and port accesses show in the PortBus log. A
// mapping is built from the parsed image, the allocator and the bus, so those are declared first
// and outlive it. Requests that fault end the process, so they run as death tests in a child.
constexpr UINTN kSmramSize = UINTN{1} << 20;

// What the image reported: each text, read only when it lies in the mapping.
struct Reports {
  // Base and Size have to be filled in before the image is called, since Report judges each text
  // pointer by them.
  UINTN Base = 0;
  UINTN Size = 0;
  std::vector<std::pair<std::string, unsigned long long>> Lines;
};

// The image calls this through a pointer of the Microsoft calling convention. Without the
// attribute the arguments would be taken from the wrong registers.
void __attribute__((ms_abi)) Report(void* context, const char* text, unsigned long long value) {
  auto* reports = static_cast<Reports*>(context);
  const auto address = reinterpret_cast<UINTN>(text);
  // Subtracting after the first comparison can't wrap, whereas Base + Size could. With Base 0x1000
  // and Size 0x100, 0x10FF gives 0xFF and is inside, while 0x1100 gives 0x100 and is not.
  const bool inImage = address >= reports->Base && address - reports->Base < reports->Size;
  // The text is read only on the inside branch, so a pointer that was relocated wrongly shows up
  // as a failed comparison instead of a stray read.
  reports->Lines.emplace_back(inImage ? std::string(text) : "<outside the image>", value);
}

EFI_STATUS CallImage(const MappedImage& image, TestTable& table) {
  return image.CallEntry(nullptr, reinterpret_cast<EFI_SYSTEM_TABLE*>(&table));
}

// The count is both the number of words reported and the operand of each operation. The counter
// line always comes last, so a count of 0 yields that line alone; each call also increments the
// mapping's counter.
std::vector<std::pair<std::string, unsigned long long>> RelocatedData(const MappedImage& image,
                                                                      unsigned long long count) {
  Reports reports{image.Base(), image.Size(), {}};
  TestTable table{};
  table.Request = pe_test_image::kRelocatedData;
  table.Context = &reports;
  table.Report = Report;
  table.Count = count;
  EXPECT_EQ(CallImage(image, table), EFI_SUCCESS);
  return reports.Lines;
}

TEST(MappedImage, RunsWhereverItLandsAndStartsFromTheFilesData) {
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  host::SmramAllocator smram(kSmramSize);
  host::PortBus ports;
  // For a count of 3 the operations give 3 * 3 = 9, 3 + 3 = 6 and 0 - 3 in unsigned arithmetic,
  // and the counter goes from 41 to 42.
  const std::vector<std::pair<std::string, unsigned long long>> expected = {
      {"relocated", 9}, {"twice", 6}, {"thrice", 0ull - 3}, {pe_test_image::kCounterWord, 42}};
  {
    const MappedImage first(image, smram, ports);
    // Both mappings are alive at once, so they must have separate addresses and separate counters:
    // each reports 42 on its first call.
    const MappedImage second(image, smram, ports);
    ASSERT_NE(first.Base(), second.Base());
    // At the link address the fix-ups would add zero, and the test would pass even if they were
    // never applied.
    ASSERT_NE(first.Base(), image.LinkBase);
    for (const MappedImage* mapped : {&first, &second}) {
      EXPECT_TRUE(smram.Contains(mapped->Base(), mapped->Size()));
      EXPECT_EQ(RelocatedData(*mapped, 3), expected) << "mapped at " << mapped->Base();
    }
    // A mapping keeps its data from one call to the next.
    EXPECT_EQ(RelocatedData(first, 0).back().second, 43u);
  }
  EXPECT_EQ(smram.LiveAllocationCount(), 0u) << "unmapping gives the pages back";
  // A new mapping is a power cycle: the counter is the file's again.
  const MappedImage again(image, smram, ports);
  EXPECT_EQ(RelocatedData(again, 0).back().second, 42u);
}

TEST(MappedImage, SmramWithoutRoomIsRefused) {
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  // One page less than the image needs.
  host::SmramAllocator smram(image.Layout.size() - EFI_PAGE_SIZE);
  host::PortBus ports;
  EXPECT_THROW(MappedImage(image, smram, ports), host::pe::PeImageError);
  // The constructor threw, so no destructor of the mapping ran; whatever it had allocated must
  // already be given back.
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
}

// The device of every port: a byte that names the port.
UINT8 DeviceByte(UINT16 port) { return static_cast<UINT8>(port) ^ 0xA5; }

TEST(MappedImage, EveryInAndOutFormReachesThePortBus) {
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  host::SmramAllocator smram(kSmramSize);
  host::PortBus ports;
  // These are the ports the image reads: one, two and four bytes from the immediate ports, and up
  // to four from 0x3F8. The output ports stay unclaimed, yet their writes are expected in the log.
  for (const UINT16 port : std::initializer_list<UINT16>{0x40, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x3F8, 0x3F9, 0x3FA, 0x3FB}) {
    ports.Claim(port, DeviceByte, nullptr);
  }
  const MappedImage mapped(image, smram, ports);
  TestTable table{};
  table.Request = pe_test_image::kPortForms;
  table.DxInPort = 0x3F8;
  table.DxOutPort = 0x2F8;
  // Only the low byte or word of EAX goes out for the narrow forms.
  const unsigned int out[] = {0x123456A1, 0x1234B2C3, 0xD4E5F607, 0x12345618, 0x1234293A, 0x4B5C6D7E};
  std::copy(std::begin(out), std::end(out), table.Out);
  ASSERT_EQ(CallImage(mapped, table), EFI_SUCCESS);

  struct InForm {
    const char* Form;
    unsigned long long Rax;  // after the instruction
  };
  // Byte and word reads replace only the low part of RAX, while a doubleword read clears the upper
  // half. For the word at 0x42, the devices give 0xE7 and 0xE6, so 0x7788 becomes 0xE6E7. The
  // doubleword forms start from all ones, which makes the clearing visible.
  const InForm kIn[] = {
      {"in al, imm8", 0x11223344556677E5},  {"in ax, imm8", 0x112233445566E6E7},
      {"in eax, imm8", 0x00000000E2E3E0E1}, {"in al, dx", 0x112233445566775D},
      {"in ax, dx", 0x1122334455665C5D},    {"in eax, dx", 0x000000005E5F5C5D},
  };
  for (std::size_t i = 0; i < std::size(kIn); ++i) {
    EXPECT_EQ(table.In[i], kIn[i].Rax) << kIn[i].Form << std::hex << " gave 0x" << table.In[i];
  }
  const auto R = [](UINT16 port) { return PortAccess{port, PortDirection::Read, DeviceByte(port)}; };
  const auto W = [](UINT16 port, UINT8 value) { return PortAccess{port, PortDirection::Write, value}; };
  // A wide access is logged as single bytes at rising ports, low byte first: the word 0xB2C3 sent
  // to 0x82 appears as 0xC3 at 0x82, then 0xB2 at 0x83.
  const std::vector<PortAccess> expected = {
      R(0x40),        R(0x42),        R(0x43),        R(0x44),        R(0x45),        R(0x46),
      R(0x47),        R(0x3F8),       R(0x3F8),       R(0x3F9),       R(0x3F8),       R(0x3F9),
      R(0x3FA),       R(0x3FB),       W(0x80, 0xA1),  W(0x82, 0xC3),  W(0x83, 0xB2),  W(0x84, 0x07),
      W(0x85, 0xF6),  W(0x86, 0xE5),  W(0x87, 0xD4),  W(0x2F8, 0x18), W(0x2F8, 0x3A), W(0x2F9, 0x29),
      W(0x2F8, 0x7E), W(0x2F9, 0x6D), W(0x2FA, 0x5C), W(0x2FB, 0x4B),
  };
  EXPECT_EQ(ports.Log(), expected);
}

// An image without base relocations, its addresses as a linker would have
// written them for `imageBase`: it runs there, or nowhere.
struct CannotMove {
  const char* Name;
  bool MarkedStripped;  // besides having no relocation table
};

const CannotMove kCannotMove[] = {{"NoRelocationTable", false}, {"RelocationsStripped", true}};

std::vector<std::uint8_t> ImageThatCannotMove(const CannotMove& kind, std::optional<std::uint64_t> imageBase) {
  std::vector<std::uint8_t> bytes = pe_test::TestImageBytes();
  pe_test::ImageEditor editor(bytes);
  if (imageBase) editor.Rebase(*imageBase);
  editor.Write(editor.DirectoryOffset(IMAGE_DIRECTORY_ENTRY_BASERELOC), IMAGE_DATA_DIRECTORY{});
  if (kind.MarkedStripped) {
    const std::size_t at = editor.FileHeaderOffset() + offsetof(IMAGE_FILE_HEADER, Characteristics);
    editor.Write<std::uint16_t>(at, editor.Read<std::uint16_t>(at) | IMAGE_FILE_RELOCS_STRIPPED);
  }
  return bytes;
}

// A 64 KiB boundary inside SMRAM with room for the image after it.
std::uint64_t ImageBaseInside(const host::SmramAllocator& smram) {
  constexpr std::uint64_t k64KiB = 0x10000;
  return (smram.Base() + k64KiB - 1) / k64KiB * k64KiB + k64KiB;
}

void ExpectRefusedForItsImageBase(const host::pe::PeImage& image, host::SmramAllocator& smram, host::PortBus& ports) {
  try {
    const MappedImage mapped(image, smram, ports);
    ADD_FAILURE() << "mapped at " << mapped.Base();
  } catch (const host::pe::PeImageError& error) {
    EXPECT_NE(std::string(error.what()).find("no base relocations"), std::string::npos) << error.what();
  }
}

class CannotMoveTest : public ::testing::TestWithParam<CannotMove> {};

TEST_P(CannotMoveTest, RunsAtItsImageBaseOrIsRefused) {
  host::SmramAllocator smram(kSmramSize);
  host::PortBus ports;
  const std::uint64_t base = ImageBaseInside(smram);
  const host::pe::PeImage image = host::pe::ParsePeImage(ImageThatCannotMove(GetParam(), base));
  EXPECT_FALSE(image.Movable);
  EXPECT_TRUE(image.Fixups.empty());
  {
    const MappedImage mapped(image, smram, ports);
    EXPECT_EQ(mapped.Base(), base);
    const std::vector<std::pair<std::string, unsigned long long>> expected = {
        {"relocated", 4}, {"twice", 4}, {pe_test_image::kCounterWord, 42}};
    EXPECT_EQ(RelocatedData(mapped, 2), expected);
  }
  // Its ImageBase taken by another allocation.
  EFI_PHYSICAL_ADDRESS taken = base;
  ASSERT_EQ(smram.AllocatePages(AllocateAddress, EfiRuntimeServicesData, 1, &taken), EFI_SUCCESS);
  ExpectRefusedForItsImageBase(image, smram, ports);
  ASSERT_EQ(smram.FreePages(taken, 1), EFI_SUCCESS);
  // The linker's ImageBase, which is no SMRAM.
  ExpectRefusedForItsImageBase(host::pe::ParsePeImage(ImageThatCannotMove(GetParam(), std::nullopt)), smram, ports);
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(WithoutRelocations, CannotMoveTest, ::testing::ValuesIn(kCannotMove),
                         [](const ::testing::TestParamInfo<CannotMove>& kind) { return std::string(kind.param.Name); });

// The signals a processor fault raises; each gets the loader's handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

struct sigaction CurrentAction(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

stack_t CurrentSignalStack() {
  stack_t stack{};
  sigaltstack(nullptr, &stack);
  return stack;
}

TEST(MappedImage, TheFaultHandlerIsThereOnlyWhileAnImageIsMapped) {
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  host::SmramAllocator smram(kSmramSize);
  host::PortBus ports;
  for (const int signal : kFaultSignals) {
    const struct sigaction before = CurrentAction(signal);
    const stack_t stackBefore = CurrentSignalStack();
    {
      const MappedImage mapped(image, smram, ports);
      EXPECT_NE(CurrentAction(signal).sa_sigaction, before.sa_sigaction) << "signal " << signal;
      // With a stack of its own when the thread had none.
      EXPECT_EQ(CurrentSignalStack().ss_flags & SS_DISABLE, 0) << "signal " << signal;
    }
    EXPECT_EQ(CurrentAction(signal).sa_sigaction, before.sa_sigaction) << "signal " << signal;
    EXPECT_EQ(CurrentAction(signal).sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO) << "signal " << signal;
    EXPECT_EQ(CurrentSignalStack().ss_flags, stackBefore.ss_flags) << "signal " << signal;
    EXPECT_EQ(CurrentSignalStack().ss_sp, stackBefore.ss_sp) << "signal " << signal;
  }
}

// Faults that are no port access of the image: each still ends the process,
// the image's own with a line that says where in the image; port I/O of the
// host itself is never emulated.
struct Crash {
  const char* Name;
  std::function<void(const MappedImage&)> Act;
  // A regular expression for the child's error output; an empty one accepts any output.
  const char* Says;
};

std::function<void(const MappedImage&)> Request(unsigned long long request, unsigned long long count = 0) {
  return [request, count](const MappedImage& mapped) {
    TestTable table{};
    table.Request = request;
    table.Count = count;
    (void)CallImage(mapped, table);
  };
}

// A request whose Address the test picks once the image is mapped.
std::function<void(const MappedImage&)> RequestAt(unsigned long long request,
                                                  const volatile unsigned char* (*address)(const MappedImage&)) {
  return [request, address](const MappedImage& mapped) {
    TestTable table{};
    table.Request = request;
    table.Address = address(mapped);
    (void)CallImage(mapped, table);
  };
}

// A page of a file of no bytes: reading it is a bus error.
const volatile unsigned char* PagePastTheEndOfAFile(const MappedImage&) {
  const int file = memfd_create("empty", 0);
  void* page = mmap(nullptr, EFI_PAGE_SIZE, PROT_READ, MAP_SHARED, file, 0);
  EXPECT_NE(page, MAP_FAILED);
  return static_cast<const volatile unsigned char*>(page);
}

// Writable bytes of the host, which hold no code.
unsigned char gHostData[64];
const volatile unsigned char* HostData(const MappedImage&) { return gHostData; }

// The image's own writable data section.
const volatile unsigned char* ImageData(const MappedImage& mapped) {
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  for (const host::pe::PeSection& section : image.Sections) {
    if (section.Write) return reinterpret_cast<const volatile unsigned char*>(mapped.Base() + section.VirtualAddress);
  }
  ADD_FAILURE() << "no writable section";
  return nullptr;
}

// The instruction sits in the host's code, outside the mapping, so it must not be emulated even
// though the image may read the same port.
void HostPortRead(const MappedImage&) {
  UINT8 value = 0;
  __asm__ volatile("inb $0x40, %0" : "=a"(value));
  (void)value;
}

const Crash kCrashes[] = {
    {"Halt", Request(pe_test_image::kHalt),
     "fault inside a driver image at offset 0x[0-9A-F]+.*not a port access"},
    {"WriteIntoCode", Request(pe_test_image::kWriteCode),
     "fault inside a driver image at offset 0x[0-9A-F]+.*memory access"},
    {"WriteIntoReadOnlyData", Request(pe_test_image::kWriteConstant),
     "fault inside a driver image at offset 0x[0-9A-F]+.*memory access"},
    // The fault's address is the instruction's own, but it is no jump.
    {"WriteOverItsOwnInstruction", Request(pe_test_image::kWriteOverItself),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGSEGV, a memory access"},
    {"PortReadOfTheHost", HostPortRead, ""},
    {"IllegalInstruction", Request(pe_test_image::kIllegalInstruction),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGILL, an invalid instruction"},
    {"Breakpoint", Request(pe_test_image::kBreakpoint),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGTRAP, a breakpoint"},
    {"DivideByZero", Request(pe_test_image::kDivide, 0),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGFPE, an arithmetic fault"},
    {"ReadPastTheEndOfAFile", RequestAt(pe_test_image::kRead, PagePastTheEndOfAFile),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGBUS, a bus error"},
    // The kernel can lay the handler's frame on no stack of the image's.
    {"WreckedStackPointer", Request(pe_test_image::kWreckStack),
     "fault inside a driver image at offset 0x[0-9A-F]+.*SIGSEGV, a memory access"},
    {"JumpIntoItsData", RequestAt(pe_test_image::kJump, ImageData),
     "fault inside a driver image at offset 0x3000 .*SIGSEGV, a jump to bytes that are not code"},
    {"JumpOutOfTheImage", RequestAt(pe_test_image::kJump, HostData),
     "SIGSEGV, a jump to address 0x[0-9A-F]+, where no code lies, while a driver image is mapped at 0x[0-9A-F]+"},
};

void PrintTo(const Crash& crash, std::ostream* out) { *out << crash.Name; }

class MappedImageDeathTest : public ::testing::TestWithParam<Crash> {};

TEST_P(MappedImageDeathTest, EndsTheProcess) {
  // This style starts the test binary anew for the child, which runs the test again up to the
  // death statement, instead of continuing from a bare fork. The mapping is made inside the
  // statement, so the parent never has one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const host::pe::PeImage image = host::pe::ParsePeImage(pe_test::TestImageBytes());
  EXPECT_DEATH(
      {
        host::SmramAllocator smram(kSmramSize);
        host::PortBus ports;
        const MappedImage mapped(image, smram, ports);
        GetParam().Act(mapped);
      },
      GetParam().Says);
}

INSTANTIATE_TEST_SUITE_P(NoPortAccessOfTheImage, MappedImageDeathTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<Crash>& crash) {
                           return std::string(crash.param.Name);
                         });

}  // namespace
