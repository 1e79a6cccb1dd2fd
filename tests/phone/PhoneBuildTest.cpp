// The phone build's two Mach-O files, each slice read with llvm-objdump and llvm-nm: their kind
// and load commands, the symbols they import against the platform surface of the stubs, the type
// encodings the extension registers and what it exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/phone/Command.h"

namespace phone_tests {
namespace {
namespace fs = std::filesystem;

struct Deliverable {
    const char* name;
    const char* path;
    const char* fileType;  // as the Mach header names it
};

const Deliverable kDeliverables[] = {
    {"Extension", PHONE_EXTENSION, "DYLIB"},
    {"Switch", PHONE_SWITCH, "BUNDLE"},
};

// Each file holds an arm64 and an armv7 slice; llvm's tools read one with --arch.
struct Architecture {
    const char* name;
    const char* arch;
    const char* header;  // the Mach header's magic, CPU and subtype as llvm-objdump prints them
};

const Architecture kArchitectures[] = {
    {"Arm64", "arm64", "MH_MAGIC_64 +ARM64 +ALL"},
    {"Armv7", "armv7", "MH_MAGIC +ARM +V7"},
};

// An llvm tool's command line for one slice of a file.
std::string onSlice(const std::string& tool, const Architecture& slice, const char* path) {
    return tool + " --arch=" + slice.arch + " " + path;
}

class DeliverableTest : public ::testing::TestWithParam<std::tuple<Deliverable, Architecture>> {
  protected:
    const Deliverable& deliverable() const { return std::get<0>(GetParam()); }
    const Architecture& slice() const { return std::get<1>(GetParam()); }
};

TEST_P(DeliverableTest, IsAMachOForIos7WithAnAdHocSignature) {
    const CommandResult headers =
        run(onSlice("llvm-objdump-14 --macho --private-headers", slice(), deliverable().path));
    ASSERT_EQ(headers.status, 0) << headers.output;
    EXPECT_TRUE(std::regex_search(headers.output, std::regex(std::string(slice().header) + " .* " +
                                                             deliverable().fileType + " ")))
        << headers.output;
    EXPECT_TRUE(std::regex_search(headers.output,
                                  std::regex("cmd LC_VERSION_MIN_IPHONEOS\n.*\n +version 7\\.0\n")))
        << headers.output;
    EXPECT_NE(headers.output.find("cmd LC_CODE_SIGNATURE"), std::string::npos);
}

// Each stub's short name as llvm-nm gives it ("libobjc" for /usr/lib/libobjc.A.dylib), with the
// symbols it lists and its install name.
struct Stub {
    std::string installName;
    std::set<std::string> symbols;
};

std::map<std::string, Stub> readStubs() {
    std::map<std::string, Stub> stubs;
    for (const auto& entry : fs::directory_iterator(PHONE_STUBS)) {
        std::ifstream file(entry.path());
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        std::smatch name, list;
        if (!std::regex_search(text, name, std::regex("install-name: +'([^']+)'"))) {
            ADD_FAILURE() << entry.path() << " names no install name";
            continue;
        }
        // A library linked only for its classes (Foundation, UIKit) lists no symbols.
        Stub stub{name[1], {}};
        const std::string symbols =
            std::regex_search(text, list, std::regex("symbols: +\\[([^\\]]*)\\]")) ? list[1].str()
                                                                                   : "";
        const std::regex symbol("[^ ,\n]+");
        for (auto it = std::sregex_iterator(symbols.begin(), symbols.end(), symbol);
             it != std::sregex_iterator(); ++it) {
            stub.symbols.insert(it->str());
        }
        const std::string base = fs::path(stub.installName).filename().string();
        stubs[base.substr(0, base.find('.'))] = stub;
    }
    return stubs;
}

TEST_P(DeliverableTest, ImportsOnlyThePlatformSurfaceEachFromItsLibrary) {
    const std::map<std::string, Stub> stubs = readStubs();
    ASSERT_FALSE(stubs.empty());
    const CommandResult imports = run(onSlice("llvm-nm-14 -m -u", slice(), deliverable().path));
    ASSERT_EQ(imports.status, 0) << imports.output;
    const std::regex bound(" *\\(undefined\\) external (\\S+) \\(from (\\S+)\\)");
    int count = 0;
    for (const std::string& line : lines(imports.output)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, bound)) << "not bound to a library: " << line;
        const auto stub = stubs.find(match[2]);
        ASSERT_NE(stub, stubs.end()) << line;
        EXPECT_TRUE(stub->second.symbols.count(match[1])) << line;
        ++count;
    }
    EXPECT_GT(count, 0);

    // Nothing else is loaded: no C++ library, no framework the stubs do not name.
    const CommandResult headers =
        run(onSlice("llvm-objdump-14 --macho --private-headers", slice(), deliverable().path));
    std::set<std::string> allowed;
    for (const auto& [name, stub] : stubs) allowed.insert(stub.installName);
    const std::regex loaded("cmd LC_LOAD_DYLIB\n +cmdsize \\d+\n +name (\\S+) ");
    int libraries = 0;
    for (auto it = std::sregex_iterator(headers.output.begin(), headers.output.end(), loaded);
         it != std::sregex_iterator(); ++it, ++libraries) {
        EXPECT_TRUE(allowed.count((*it)[1])) << (*it)[1];
    }
    EXPECT_GT(libraries, 0);
}

INSTANTIATE_TEST_SUITE_P(Phone, DeliverableTest,
                         ::testing::Combine(::testing::ValuesIn(kDeliverables),
                                            ::testing::ValuesIn(kArchitectures)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

std::vector<std::string> cstrings(const Architecture& slice, const char* path) {
    const CommandResult section =
        run(onSlice("llvm-objdump-14 --macho --section=__TEXT,__cstring", slice, path));
    std::vector<std::string> strings;
    const std::regex entry("^[0-9a-f]{8,16}  (.*)$");
    for (const std::string& line : lines(section.output)) {
        std::smatch match;
        if (std::regex_match(line, match, entry)) strings.push_back(match[1]);
    }
    return strings;
}

// The zero-terminated strings of a section that llvm-objdump shows as words: the type
// encodings that the build derives from the types live in __TEXT,__const.
std::vector<std::string> constantStrings(const Architecture& slice, const char* path) {
    const CommandResult section =
        run(onSlice("llvm-objdump-14 --macho --section=__TEXT,__const", slice, path));
    std::string bytes;
    const std::regex row("^[0-9a-f]{8,16}\t(.*)$"), word("[0-9a-f]{8}");
    for (const std::string& line : lines(section.output)) {
        std::smatch match;
        if (!std::regex_match(line, match, row)) continue;
        const std::string words = match[1];
        for (auto it = std::sregex_iterator(words.begin(), words.end(), word);
             it != std::sregex_iterator(); ++it) {
            const std::uint32_t value = std::stoul(it->str(), nullptr, 16);
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char(value >> shift));
        }
    }
    std::vector<std::string> strings;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
        strings.push_back(bytes.substr(start, end - start));
    }
    return strings;
}

bool holds(const std::vector<std::string>& strings, const std::string& text) {
    return std::find(strings.begin(), strings.end(), text) != strings.end();
}

// Each CPU's slice registers its additions with that CPU's encodings of the same types: BOOL is
// bool on arm64 and signed char on armv7, CGFloat a double and a float. On armv7 a CGRect
// result comes back through objc_msgSend_stret, which arm64 has not.
struct SliceAbi {
    Architecture slice;
    std::vector<const char*> encodings;
    bool returnsStructuresThroughMemory;
};

class SliceAbiTest : public ::testing::TestWithParam<SliceAbi> {};

TEST_P(SliceAbiTest, HoldsTheTypeEncodingsOfItsAdditionsExactly) {
    std::vector<std::string> strings = cstrings(GetParam().slice, PHONE_EXTENSION);
    for (const std::string& derived : constantStrings(GetParam().slice, PHONE_EXTENSION)) {
        strings.push_back(derived);
    }
    for (const char* encoding : GetParam().encodings) {
        EXPECT_TRUE(holds(strings, encoding)) << encoding;
    }
}

TEST_P(SliceAbiTest, SendsStructureResultsAsItsCpuReturnsThem) {
    const CommandResult imports = run(onSlice("llvm-nm-14 -u", GetParam().slice, PHONE_EXTENSION));
    ASSERT_EQ(imports.status, 0) << imports.output;
    EXPECT_NE(imports.output.find("_objc_msgSend\n"), std::string::npos) << imports.output;
    EXPECT_EQ(imports.output.find("_objc_msgSend_stret\n") != std::string::npos,
              GetParam().returnsStructuresThroughMemory)
        << imports.output;
}

INSTANTIATE_TEST_SUITE_P(
    PhoneExtension, SliceAbiTest,
    ::testing::Values(SliceAbi{kArchitectures[0],
                               {"v@:", "v@:@", "@@:{CGSize=dd}B", "v@:@@", "v@:B", "B@:"},
                               false},
                      SliceAbi{kArchitectures[1],
                               {"v@:", "v@:@", "@@:{CGSize=ff}c", "v@:@@", "v@:c", "c@:"},
                               true}),
    [](const auto& info) { return std::string(info.param.slice.name); });

TEST(PhoneSwitch, NamesTheSwitchHostsProtocolToAdoptInEachSlice) {
    for (const Architecture& slice : kArchitectures) {
        const std::vector<std::string> strings = cstrings(slice, PHONE_SWITCH);
        EXPECT_TRUE(holds(strings, "FSSwitchDataSource")) << slice.arch;
        EXPECT_TRUE(holds(strings, "FerrowickSwitch")) << slice.arch;
    }
}

std::set<std::string> exports(const Architecture& slice, const char* path) {
    std::set<std::string> names;
    for (const std::string& line :
         lines(run(onSlice("llvm-nm-14 -gU --just-symbol-name", slice, path)).output)) {
        names.insert(line);
    }
    return names;
}

TEST(PhoneExports, TheExtensionExportsItsTwoObserversPlainAndTheSwitchNothing) {
    for (const Architecture& slice : kArchitectures) {
        EXPECT_EQ(exports(slice, PHONE_EXTENSION),
                  (std::set<std::string>{"_prefsChanged", "_switchToggleOn"}))
            << slice.arch;
        EXPECT_TRUE(exports(slice, PHONE_SWITCH).empty()) << slice.arch;
    }
}

// A call to a function that the stubs do not list, planted into the extension, stops its link.
TEST(PhoneSurface, ACallOutsideTheSurfaceDoesNotLink) {
    const fs::path folder =
        fs::temp_directory_path() / ("ferrowick-planted-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Planted.cpp")
        << "extern \"C\" void CFStringCreateWithCString();\n"
           "__attribute__((constructor)) static void planted() { CFStringCreateWithCString(); }\n";
    const CommandResult compiled =
        run(std::string(PHONE_COMPILE) + " -c " + (folder / "Planted.cpp").string() + " -o " +
            (folder / "Planted.o").string());
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    const std::string stubs = std::string(PHONE_STUBS) + "/libobjc.tbd " + PHONE_STUBS +
                              "/CoreFoundation.tbd " + PHONE_STUBS + "/libSystem.tbd " +
                              PHONE_STUBS + "/CydiaSubstrate.tbd";
    const std::string link = std::string(PHONE_LINK) + " " + PHONE_EXTENSION_OBJECTS + " " + stubs +
                             " -o " + (folder / "Linked.dylib").string();

    const CommandResult clean = run(link);
    EXPECT_EQ(clean.status, 0) << clean.output;
    const CommandResult planted = run(link + " " + (folder / "Planted.o").string());
    EXPECT_NE(planted.status, 0);
    EXPECT_NE(planted.output.find("undefined symbol: _CFStringCreateWithCString"),
              std::string::npos)
        << planted.output;
    fs::remove_all(folder);
}

}  // namespace
}  // namespace phone_tests
