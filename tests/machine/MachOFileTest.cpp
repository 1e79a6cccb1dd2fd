// The loader's Mach-O reader against LLVM's own reading of the same shipped files, the arm64 and
// the armv7 slice: every table that llvm-objdump prints (load commands, segments, libraries,
// rebases, binds, lazy binds, exports) and the defined symbols that llvm-nm lists must come out
// of readMachO unchanged; a fat file's slice is chosen as each device's dyld chooses it; and
// hostile headers and tables are refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "device/machine/MachOFile.h"
#include "tests/phone/Command.h"
#include "tests/support/MachOPlanting.h"

namespace {

using device::CpuKind;
using device::machine::DyldRelease;
using device::machine::LoadRefused;
using device::machine::MachOFile;
using device::machine::readMachO;

std::vector<std::uint8_t> readFile(const std::string& path) {
    return testing_support::fileBytes(path);
}

// How a device of `cpu` on iOS 8 reads a file at /x.dylib.
device::machine::ReadingDevice on(CpuKind cpu) {
    return {cpu, DyldRelease::iOS8, "/x.dylib"};
}

std::string objdump(const std::string& flags, const std::string& path) {
    const auto result = phone_tests::run("llvm-objdump-14 --macho " + flags + " '" + path + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string version(std::uint32_t packed, bool alwaysPatch) {
    std::string text = std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xff);
    if (alwaysPatch || (packed & 0xff) != 0) text += "." + std::to_string(packed & 0xff);
    return text;
}

// The lines of a table that objdump prints under `title`, up to the next blank line or title.
std::vector<std::vector<std::string>> tableRows(const std::string& output,
                                                const std::string& title) {
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const auto& line : phone_tests::lines(output)) {
        if (line == title) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty() || line.back() == ':') break;
        std::istringstream words(line);
        std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
        if (row.empty() || row[0] == "segment") continue;  // the column heads
        rows.push_back(row);
    }
    return rows;
}

std::string lowerHex(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto digits = text.find_first_not_of('0', 2);  // objdump pads: 0x00010028
    return "0x" + (digits == std::string::npos ? "0" : text.substr(digits));
}

// The library name that objdump prints for an ordinal: the install name's leaf, without any
// ".A.dylib"-style suffix.
std::string libraryLeaf(const MachOFile& file, int ordinal) {
    if (ordinal <= 0 || ordinal > int(file.libraries.size())) return "?";
    std::string name = file.libraries[std::size_t(ordinal - 1)].installName;
    name = name.substr(name.rfind('/') + 1);
    return name.substr(0, name.find('.'));
}

// The load command names that the shipped files use, by number.
const std::map<std::string, std::uint32_t> kCommandNumbers = {
    {"LC_SEGMENT_64", 0x19},
    {"LC_SEGMENT", 0x1},
    {"LC_SYMTAB", 0x2},
    {"LC_DYSYMTAB", 0xb},
    {"LC_LOAD_DYLIB", 0xc},
    {"LC_ID_DYLIB", 0xd},
    {"LC_UUID", 0x1b},
    {"LC_CODE_SIGNATURE", 0x1d},
    {"LC_ENCRYPTION_INFO_64", 0x2c},
    {"LC_FUNCTION_STARTS", 0x26},
    {"LC_DATA_IN_CODE", 0x29},
    {"LC_SOURCE_VERSION", 0x2a},
    {"LC_VERSION_MIN_IPHONEOS", 0x25},
    {"LC_DYLD_INFO_ONLY", 0x80000022},
    {"LC_BUILD_VERSION", 0x32},
    {"LC_LOAD_WEAK_DYLIB", 0x80000018},
};

// The load commands as objdump prints them: one map of field to value per command.
std::vector<std::multimap<std::string, std::string>> loadCommands(const std::string& path) {
    std::vector<std::multimap<std::string, std::string>> commands;
    for (const auto& line : phone_tests::lines(objdump("--private-headers", path))) {
        if (line.rfind("Load command ", 0) == 0) {
            commands.emplace_back();
            continue;
        }
        if (commands.empty()) continue;
        std::istringstream words(line);
        std::string key, value;
        words >> key;
        std::getline(words >> std::ws, value);
        if (key == "compatibility") value = value.substr(std::string("version ").size());
        commands.back().emplace(key, value);
    }
    return commands;
}

// One slice of a shipped file: the thin arm64 file, or the armv7 slice of the fat one as an armv7
// device reads it, written out thin so that LLVM's tools read that slice alone.
struct Slice {
    const char* name;
    const char* path;
    CpuKind cpu;
    std::uint32_t cpuType;
};

const Slice kSlices[] = {
    {"Extension", PHONE_ARM64_EXTENSION, CpuKind::arm64, 0x0100000c},
    {"Switch", PHONE_ARM64_SWITCH, CpuKind::arm64, 0x0100000c},
    {"ExtensionArmv7", PHONE_EXTENSION, CpuKind::armv7, 12},
    {"SwitchArmv7", PHONE_SWITCH, CpuKind::armv7, 12},
};

class ShippedFile : public ::testing::TestWithParam<Slice> {
  protected:
    MachOFile file = readMachO(readFile(GetParam().path), on(GetParam().cpu));
    std::string path = thinCopy();

    std::string thinCopy() const {
        if (GetParam().cpu == CpuKind::arm64) return GetParam().path;
        const std::string copy = ::testing::TempDir() + "slice-" + GetParam().name;
        std::ofstream(copy, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()),
                   std::streamsize(file.bytes.size()));
        return copy;
    }
};

TEST_P(ShippedFile, LoadCommandsSegmentsAndLibrariesAreLlvmsOwn) {
    const auto commands = loadCommands(path);
    ASSERT_EQ(commands.size(), file.loadCommands.size());
    std::size_t segment = 0, library = 0;
    std::vector<std::string> sectionNames;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& fields = commands[i];
        const std::string name = fields.find("cmd")->second;
        ASSERT_TRUE(kCommandNumbers.contains(name))
            << "a load command this test does not know: " << name;
        EXPECT_EQ(kCommandNumbers.at(name), file.loadCommands[i]) << name;
        if (name == "LC_SEGMENT_64" || name == "LC_SEGMENT") {
            EXPECT_EQ(name == "LC_SEGMENT", file.pointerSize == 4);
            const auto& s = file.segments.at(segment++);
            EXPECT_EQ(fields.find("segname")->second, s.name);
            EXPECT_EQ(lowerHex(fields.find("vmaddr")->second), hex(s.vmAddress)) << s.name;
            EXPECT_EQ(lowerHex(fields.find("vmsize")->second), hex(s.vmSize)) << s.name;
            EXPECT_EQ(fields.find("fileoff")->second, std::to_string(s.fileOffset)) << s.name;
            EXPECT_EQ(fields.find("filesize")->second, std::to_string(s.fileSize)) << s.name;
            for (auto [it, end] = fields.equal_range("sectname"); it != end; ++it)
                sectionNames.push_back(it->second);
        } else if (name == "LC_LOAD_DYLIB" || name == "LC_LOAD_WEAK_DYLIB") {
            const auto& l = file.libraries.at(library++);
            EXPECT_EQ(fields.find("name")->second, l.installName + " (offset 24)");
            EXPECT_EQ(fields.find("current")->second, "version " + version(l.currentVersion, true));
            EXPECT_EQ(fields.find("compatibility")->second, version(l.compatibilityVersion, true));
            EXPECT_EQ(l.weak, name == "LC_LOAD_WEAK_DYLIB");
        } else if (name == "LC_ID_DYLIB") {
            EXPECT_EQ(fields.find("name")->second, file.installName + " (offset 24)");
        } else if (name == "LC_VERSION_MIN_IPHONEOS") {
            EXPECT_EQ(fields.find("version")->second, version(file.minimumOs, false));
        } else if (name == "LC_CODE_SIGNATURE") {
            EXPECT_EQ(fields.find("dataoff")->second, std::to_string(file.signatureOffset));
            EXPECT_EQ(fields.find("datasize")->second, std::to_string(file.signatureSize));
        }
    }
    EXPECT_EQ(segment, file.segments.size());
    EXPECT_EQ(library, file.libraries.size());
    ASSERT_EQ(sectionNames.size(), file.sections.size());
    for (std::size_t i = 0; i < sectionNames.size(); ++i)
        EXPECT_EQ(sectionNames[i], file.sections[i].name);
    EXPECT_EQ(file.cpuType, GetParam().cpuType);
    EXPECT_NE(file.signatureSize, 0u);
}

TEST_P(ShippedFile, RebaseBindAndLazyBindTablesAreLlvmsOwn) {
    const std::string tables = objdump("--rebase --bind --lazy-bind --weak-bind", path);
    std::vector<std::string> rebases;
    for (const auto& row : tableRows(tables, "Rebase table:"))
        rebases.push_back(lowerHex(row.at(2)));
    std::vector<std::string> ours;
    for (auto address : file.rebases) ours.push_back(hex(address));
    EXPECT_EQ(ours, rebases);
    EXPECT_FALSE(ours.empty());

    // Bind rows: segment section address type addend dylib symbol; lazy: segment section address
    // dylib symbol.
    auto rowsOf = [&](const std::vector<device::machine::Binding>& bindings) {
        std::vector<std::string> rows;
        for (const auto& b : bindings)
            rows.push_back(hex(b.address) + " " + libraryLeaf(file, b.libraryOrdinal) + " " +
                           b.symbol);
        return rows;
    };
    std::vector<std::string> binds, lazyBinds;
    for (const auto& row : tableRows(tables, "Bind table:"))
        binds.push_back(lowerHex(row.at(2)) + " " + row.at(5) + " " + row.at(6));
    for (const auto& row : tableRows(tables, "Lazy bind table:"))
        lazyBinds.push_back(lowerHex(row.at(2)) + " " + row.at(3) + " " + row.at(4));
    EXPECT_EQ(rowsOf(file.bindings), binds);
    EXPECT_EQ(rowsOf(file.lazyBindings), lazyBinds);
    EXPECT_FALSE(lazyBinds.empty());
    EXPECT_TRUE(tableRows(tables, "Weak bind table:").empty());
    EXPECT_TRUE(file.weakBindings.empty());

    // Each lazy entry's offset is where its own opcodes start: the first is at 0, and each
    // later one lies past the one before.
    ASSERT_FALSE(file.lazyBindings.empty());
    EXPECT_EQ(file.lazyBindings.front().lazyOffset, 0u);
    for (std::size_t i = 1; i < file.lazyBindings.size(); ++i)
        EXPECT_GT(file.lazyBindings[i].lazyOffset, file.lazyBindings[i - 1].lazyOffset);
}

TEST_P(ShippedFile, ExportsSymbolsAndInitialisersAreLlvmsOwn) {
    std::map<std::string, std::uint64_t> exports;
    for (const auto& row : tableRows(objdump("--exports-trie", path), "Exports trie:"))
        exports[row.at(1)] = std::stoull(row.at(0), nullptr, 16);
    EXPECT_EQ(file.exports, exports);

    // llvm-nm lists every defined symbol; aliases share an address, of which we keep one.
    std::map<std::uint64_t, std::set<std::string>> defined;
    const auto nm = phone_tests::run("llvm-nm-14 --defined-only '" + path + "'");
    ASSERT_EQ(nm.status, 0) << nm.output;
    for (const auto& line : phone_tests::lines(nm.output)) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name)
            defined[std::stoull(address, nullptr, 16)].insert(name);
    }
    ASSERT_EQ(file.symbols.size(), defined.size());
    for (const auto& [address, name] : file.symbols)
        EXPECT_TRUE(defined[address].contains(name)) << hex(address) << " " << name;

    // One initialiser each, inside the file's __TEXT,__text.
    ASSERT_EQ(file.initialisers.size(), 1u);
    const auto text = std::find_if(file.sections.begin(), file.sections.end(),
                                   [](const auto& s) { return s.name == "__text"; });
    ASSERT_NE(text, file.sections.end());
    EXPECT_GE(file.initialisers[0], text->address);
    EXPECT_LT(file.initialisers[0], text->address + text->size);
}

INSTANTIATE_TEST_SUITE_P(Phone, ShippedFile, ::testing::ValuesIn(kSlices),
                         [](const auto& info) { return std::string(info.param.name); });

using testing_support::putLittle32;

void putBig32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

std::uint32_t little32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           std::uint32_t(bytes.at(at + 3)) << 24;
}

// A fat file of the given slices, each at a 16 KiB boundary, in the given order.
std::vector<std::uint8_t> fatOf(const std::vector<std::vector<std::uint8_t>>& slices) {
    constexpr std::size_t kAlign = 0x4000;
    std::vector<std::uint8_t> fat(kAlign);
    putBig32(fat, 0, 0xcafebabe);
    putBig32(fat, 4, std::uint32_t(slices.size()));
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto& slice = slices[i];
        const std::uint32_t arch[5] = {little32(slice, 4), little32(slice, 8),
                                       std::uint32_t(fat.size()), std::uint32_t(slice.size()), 14};
        for (std::size_t f = 0; f < 5; ++f) putBig32(fat, 8 + 20 * i + 4 * f, arch[f]);
        fat.insert(fat.end(), slice.begin(), slice.end());
        fat.resize((fat.size() + kAlign - 1) / kAlign * kAlign);
    }
    return fat;
}

// The slice that each device's dyld takes from a fat file: on arm64 the arm64 slice alone; on a
// 32-bit device the best ARM subtype in its dyld's row, whatever the slices' order (armv7s runs
// armv7 code, armv7 never runs armv7s code; iOS 8 no longer lets armv7s run armv7k code).
TEST(FatFile, EachDeviceTakesTheSliceItsDyldPrefers) {
    const auto arm64 = readFile(PHONE_ARM64_EXTENSION);
    const auto armv7 = readMachO(readFile(PHONE_EXTENSION), on(CpuKind::armv7)).bytes;
    auto withSubtype = [&](std::uint32_t subtype) {
        auto slice = armv7;
        putLittle32(slice, 8, subtype);
        return slice;
    };
    const auto armv7s = withSubtype(11), armv7k = withSubtype(12);
    const std::string none = "no matching architecture in universal wrapper";
    struct Case {
        const char* slices;
        std::vector<std::vector<std::uint8_t>> fat;
        CpuKind cpu;
        DyldRelease dyld;
        const std::vector<std::uint8_t>* taken;  // or nothing, and `none` is the refusal
    };
    const std::vector<Case> cases = {
        {"{arm64}", {arm64}, CpuKind::arm64, DyldRelease::iOS8, &arm64},
        {"{arm64}", {arm64}, CpuKind::armv7, DyldRelease::iOS8, nullptr},
        {"{arm64}", {arm64}, CpuKind::armv7s, DyldRelease::iOS7, nullptr},
        {"{armv7}", {armv7}, CpuKind::arm64, DyldRelease::iOS8, nullptr},
        {"{armv7}", {armv7}, CpuKind::armv7, DyldRelease::iOS7, &armv7},
        {"{armv7}", {armv7}, CpuKind::armv7s, DyldRelease::iOS8, &armv7},
        {"{armv7s}", {armv7s}, CpuKind::arm64, DyldRelease::iOS8, nullptr},
        {"{armv7s}", {armv7s}, CpuKind::armv7, DyldRelease::iOS8, nullptr},
        {"{armv7s}", {armv7s}, CpuKind::armv7s, DyldRelease::iOS7, &armv7s},
        {"{armv7, armv7s}", {armv7, armv7s}, CpuKind::armv7, DyldRelease::iOS8, &armv7},
        {"{armv7, armv7s}", {armv7, armv7s}, CpuKind::armv7s, DyldRelease::iOS8, &armv7s},
        {"{armv7s, armv7}", {armv7s, armv7}, CpuKind::armv7, DyldRelease::iOS7, &armv7},
        {"{armv7s, armv7}", {armv7s, armv7}, CpuKind::armv7s, DyldRelease::iOS7, &armv7s},
        {"{armv7, armv7s}", {armv7, armv7s}, CpuKind::arm64, DyldRelease::iOS8, nullptr},
        {"{arm64, armv7}", {arm64, armv7}, CpuKind::arm64, DyldRelease::iOS7, &arm64},
        {"{armv7, arm64}", {armv7, arm64}, CpuKind::arm64, DyldRelease::iOS8, &arm64},
        {"{arm64, armv7}", {arm64, armv7}, CpuKind::armv7, DyldRelease::iOS8, &armv7},
        {"{arm64, armv7}", {arm64, armv7}, CpuKind::armv7s, DyldRelease::iOS8, &armv7},
        {"{armv7k}", {armv7k}, CpuKind::armv7s, DyldRelease::iOS7, &armv7k},
        {"{armv7k}", {armv7k}, CpuKind::armv7s, DyldRelease::iOS8, nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.slices) + " on " +
                                 (c.cpu == CpuKind::arm64   ? "arm64"
                                  : c.cpu == CpuKind::armv7 ? "armv7"
                                                            : "armv7s") +
                                 (c.dyld == DyldRelease::iOS7 ? ", iOS 7" : ", iOS 8");
        try {
            const MachOFile file = readMachO(fatOf(c.fat), {c.cpu, c.dyld, "/x.dylib"});
            ASSERT_NE(c.taken, nullptr) << name << ": read a slice it should not";
            EXPECT_EQ(file.bytes, *c.taken) << name;
            EXPECT_EQ(file.pointerSize, c.taken == &arm64 ? 8u : 4u) << name;
        } catch (const LoadRefused& refused) {
            EXPECT_EQ(c.taken, nullptr) << name << ": " << refused.what();
            EXPECT_EQ(refused.what(), none) << name;
        }
    }
}

// A thin file, or a fat file's chosen slice, is judged by its own header: of the device's word
// size and CPU type, and on 32-bit ARM of a subtype the device runs; a 64-bit fat header, which
// these releases do not read, and a slice past the end of the file are refused in dyld's words.
TEST(FatFile, AThinFileOrSliceTheDeviceCannotRunIsRefusedInDyldsWords) {
    const auto arm64 = readFile(PHONE_ARM64_EXTENSION);
    auto armv7s = readMachO(readFile(PHONE_EXTENSION), on(CpuKind::armv7)).bytes;
    putLittle32(armv7s, 8, 11);
    auto truncated = fatOf({armv7s});
    truncated.resize(0x4000 + armv7s.size() - 1);  // the slice's last byte is missing
    auto lying = fatOf({armv7s});
    putBig32(lying, 12, 9);  // the fat header says armv7; the slice's own header says armv7s
    auto wide = fatOf({arm64});
    putBig32(wide, 0, 0xcafebabf);  // a 64-bit fat header, which these releases do not know
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        CpuKind cpu;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"thin arm64 on armv7", arm64, CpuKind::armv7, "mach-o, but wrong architecture"},
        {"thin armv7s on arm64", armv7s, CpuKind::arm64, "mach-o, but wrong architecture"},
        {"thin armv7s on armv7", armv7s, CpuKind::armv7,
         "incompatible cpu-subtype: 0x0000000B in /x.dylib"},
        {"an armv7s slice listed as armv7", lying, CpuKind::armv7,
         "incompatible cpu-subtype: 0x0000000B in /x.dylib"},
        {"a 64-bit fat header", wide, CpuKind::arm64,
         "unknown file type, first eight bytes: 0xCA 0xFE 0xBA 0xBF 0x00 0x00 0x00 0x01"},
        {"a slice past the end", truncated, CpuKind::armv7s,
         "truncated fat file.  file length=" + std::to_string(truncated.size()) +
             ", but needed slice goes to " + std::to_string(0x4000 + armv7s.size())},
    };
    for (const auto& c : cases) {
        try {
            readMachO(c.bytes, {c.cpu, DyldRelease::iOS8, "/x.dylib"});
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const LoadRefused& refused) {
            EXPECT_EQ(refused.what(), c.reason) << c.name;
        }
    }
}

// A 32-bit file read as the phone's 32-bit dyld reads it: the opcode tables' cursor is a 32-bit
// word, so a step of 2^32 - 4 is a step back; a 32-bit absolute rebase is a pointer's; the
// initialisers are 4-byte words; a segment may not run past 4 GiB.
TEST(HostileFile, A32BitFileIsReadInItsOwnWordSize) {
    const auto shipped = readMachO(readFile(PHONE_EXTENSION), on(CpuKind::armv7)).bytes;
    const std::size_t dyldInfo = testing_support::loadCommandAt(shipped, 0x80000022);
    const std::uint32_t rebaseAt = little32(shipped, dyldInfo + 8);
    const std::size_t data = testing_support::segmentCommandAt(shipped, "__DATA");
    const std::uint32_t dataAt = little32(shipped, data + 24);  // where the build placed __DATA
    const std::size_t initSize = data + 56 + 68 * 2 + 36;       // __mod_init_func, third of __DATA
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&shipped[data + 56 + 68 * 2])),
              "__mod_init_func");
    auto plantOps = [&](std::vector<std::uint8_t> ops) {
        return [=](std::vector<std::uint8_t>& b) {
            std::copy(ops.begin(), ops.end(), b.begin() + rebaseAt);
        };
    };
    // The shipped table's first rebase: 11 21 ULEB 51, __DATA + an offset in two bytes.
    ASSERT_EQ(shipped[rebaseAt + 1], 0x21);
    ASSERT_TRUE(shipped[rebaseAt + 2] & 0x80 && !(shipped[rebaseAt + 3] & 0x80));
    const std::uint32_t offset = (shipped[rebaseAt + 2] & 0x7fu) | shipped[rebaseAt + 3] << 7;
    // __DATA + offset + 4, then 2^32 - 4 further, then a rebase: __DATA + offset on a 32-bit
    // cursor.
    std::vector<std::uint8_t> stepBack = {0x11, 0x21, 0x00, 0x00, 0x30, 0xfc,
                                          0xff, 0xff, 0xff, 0x0f, 0x51, 0x00};
    stepBack[2] = std::uint8_t(0x80 | ((offset + 4) & 0x7f));
    stepBack[3] = std::uint8_t((offset + 4) >> 7);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> plant;
        std::string reason;  // empty: read, its first rebase at __DATA + offset
    };
    const std::vector<Case> cases = {
        {"a step back by wrapping round", plantOps(stepBack), ""},
        {"a 32-bit absolute rebase type", [=](auto& b) { b[rebaseAt] = 0x12; }, ""},
        {"an initialiser section of 6 bytes", [=](auto& b) { putLittle32(b, initSize, 6); },
         "initialiser section __mod_init_func size 6 not a multiple of 4"},
        {"__LINKEDIT past 4 GiB",
         [](auto& b) {
             putLittle32(b, testing_support::segmentCommandAt(b, "__LINKEDIT") + 24, 0xfffff000);
         },
         "segment __LINKEDIT wraps around"},
    };
    for (const auto& c : cases) {
        auto bytes = shipped;
        c.plant(bytes);
        try {
            const MachOFile file = readMachO(bytes, on(CpuKind::armv7));
            EXPECT_EQ(c.reason, "") << c.name;
            ASSERT_FALSE(file.rebases.empty()) << c.name;
            EXPECT_EQ(file.rebases[0], dataAt + offset) << c.name;
        } catch (const LoadRefused& refused) {
            EXPECT_NE(c.reason, "") << c.name << ": " << refused.what();
            EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos)
                << c.name << ": " << refused.what();
        }
    }
    // The same step and type in the arm64 file: no wrap at 4 GiB, and no 32-bit type.
    auto arm64 = readFile(PHONE_ARM64_EXTENSION);
    const std::uint32_t arm64Rebases =
        little32(arm64, testing_support::loadCommandAt(arm64, 0x80000022) + 8);
    for (const auto& [planted, reason] : {std::pair<std::vector<std::uint8_t>, std::string>{
                                              stepBack, "is beyond end of segment __DATA"},
                                          {{0x12}, "bad rebase type 2"}}) {
        auto bytes = arm64;
        std::copy(planted.begin(), planted.end(), bytes.begin() + arm64Rebases);
        try {
            readMachO(bytes);
            ADD_FAILURE() << reason << ": read without complaint";
        } catch (const LoadRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find(reason), std::string::npos)
                << refused.what();
        }
    }
}

// Each fault planted in a copy of the shipped file is refused with the reason that names it.
TEST(HostileFile, EachMalformedHeaderOrTableIsRefusedWithItsReason) {
    const auto shipped = readFile(PHONE_ARM64_EXTENSION);
    const MachOFile good = readMachO(shipped);
    const std::size_t dyldInfo = testing_support::loadCommandAt(shipped, 0x80000022);
    const std::uint32_t rebaseAt =
        shipped[dyldInfo + 8] | shipped[dyldInfo + 9] << 8 | shipped[dyldInfo + 10] << 16;
    const std::uint32_t lazyBindAt =
        shipped[dyldInfo + 32] | shipped[dyldInfo + 33] << 8 | shipped[dyldInfo + 34] << 16;

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> plant;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"an ELF file", [](auto& b) { putLittle32(b, 0, 0x464c457f); },
         "unknown file type, first eight bytes: 0x7F 0x45 0x4C 0x46 0x"},
        {"a 32-bit header", [](auto& b) { b[0] ^= 1; }, "mach-o, but wrong architecture"},
        {"32-bit arm", [](auto& b) { putLittle32(b, 4, 12); }, "wrong architecture"},
        {"sizeofcmds past the end", [](auto& b) { putLittle32(b, 20, 0x7fffffff); },
         "load commands extends beyond"},
        {"a command of size zero", [](auto& b) { putLittle32(b, 32 + 4, 0); },
         "load command 0 size is wrong"},
        {"ncmds beyond sizeofcmds", [](auto& b) { putLittle32(b, 16, 0xffffffff); },
         "exceed sizeofcmds"},
        {"rebase table past the end", [=](auto& b) { putLittle32(b, dyldInfo + 12, 0x7fffffff); },
         "rebase opcodes extends beyond"},
        {"rebase into a segment that does not exist", [=](auto& b) { b[rebaseAt + 1] = 0x2f; },
         "REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB has segment 15 which is too large (0..2)"},
        {"a rebase count that never ends",
         [=](auto& b) {
             const std::uint8_t ops[] = {0x11, 0x22, 0x00, 0x60, 0xff,
                                         0xff, 0xff, 0xff, 0x0f, 0x00};
             std::copy(std::begin(ops), std::end(ops), b.begin() + rebaseAt);
         },
         "malformed rebase opcodes (9/16): address 0x00014000 is beyond end of segment "
         "__LINKEDIT (0x00010000 -> 0x00014000)"},
        {"one long symbol bound to one slot without end",
         [=](auto& b) {
             std::vector<std::uint8_t> ops{0x11, 0x40};
             ops.insert(ops.end(), 600, 'A');
             const std::uint8_t rest[] = {0x00, 0x71, 0x00, 0xc0, 0xa0, 0x8d, 0x06,  // 100000 times
                                          0xf8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0x01};  // skip -8
             ops.insert(ops.end(), std::begin(rest), std::end(rest));
             std::copy(ops.begin(), ops.end(), b.begin() + lazyBindAt);
         },
         "symbol names exceed the file's size"},
        {"an over-long uleb",
         [=](auto& b) {
             const std::uint8_t ops[] = {0x30, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0x7f};
             std::copy(std::begin(ops), std::end(ops), b.begin() + rebaseAt);
         },
         "uleb128 too big"},
        {"a dylib name inside its command",
         [](auto& b) { putLittle32(b, testing_support::loadCommandAt(b, 0xc) + 8, 8); },
         ": dylib name offset 8 inside the command"},
        {"truncated file", [](auto& b) { b.resize(b.size() / 2); }, "beyond the end of the file"},
    };
    for (const auto& c : cases) {
        auto bytes = shipped;
        c.plant(bytes);
        try {
            readMachO(bytes);
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const LoadRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos)
                << c.name << ": " << refused.what();
        }
    }
    EXPECT_FALSE(good.rebases.empty());
}

}  // namespace

namespace {

// The widest addend a bind table can give, nine sleb128 bytes whose last carries the sign, reads
// as its negative value: the sign is extended from bit 62 without an overflow.
TEST(HostileFile, TheWidestNegativeAddendReadsWithoutOverflow) {
    auto bytes = readFile(PHONE_ARM64_EXTENSION);
    const std::size_t dyldInfo = testing_support::loadCommandAt(bytes, 0x80000022);
    const std::uint32_t bindAt =
        bytes[dyldInfo + 16] | bytes[dyldInfo + 17] << 8 | bytes[dyldInfo + 18] << 16;
    const std::uint8_t ops[] = {0x11, 0x40, '_',  'x',  0x00,  // _x of lib 1
                                0x60, 0x80, 0x80, 0x80, 0x80, 0x80,
                                0x80, 0x80, 0x80, 0x40, 0x72, 0x00,  // __DATA + 0
                                0x90, 0x00};                         // bind, done
    std::copy(std::begin(ops), std::end(ops), bytes.begin() + bindAt);
    const MachOFile file = readMachO(bytes);
    ASSERT_FALSE(file.bindings.empty());
    EXPECT_EQ(file.bindings[0].symbol, "_x");
    EXPECT_EQ(file.bindings[0].addend, -(std::int64_t(1) << 62));
}

}  // namespace
