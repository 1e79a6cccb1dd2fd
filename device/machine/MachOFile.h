// A Mach-O file of the phone build, read as the iOS 7/8 dyld reads it: the slice that the
// device's CPU runs (thin, or chosen from a fat file as dyld chooses), 64-bit or 32-bit, its load
// commands, segments and sections, the libraries it links, the dyld-info tables (rebase, bind,
// lazy bind, exports), its symbols and its initialisers.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/profile/Profile.h"

namespace device::machine {

// The dyld that loads the file: iOS 7's (dyld-239) or iOS 8's (dyld-353, which maps an arm64
// image in 16 KiB pages). They also differ in the ARM subtypes an armv7s device takes.
enum class DyldRelease { iOS7, iOS8 };

// The device that reads the file: its CPU and its dyld choose the slice; `path` names the file
// where dyld's refusal does.
struct ReadingDevice {
    CpuKind cpu = CpuKind::arm64;
    DyldRelease dyld = DyldRelease::iOS8;
    std::string_view path;
};

// A file that the phone's loader would refuse; what() is the reason dyld would give. dyld says
// it in two places: while it maps the file (the header, the load commands, the signature), where
// the reason is one of the files it "did find", or while it links the mapped image (its
// libraries, rebases and bindings, initialisers).
struct LoadRefused : std::runtime_error {
    enum class Phase { mapping, linking };
    explicit LoadRefused(const std::string& reason, Phase phase = Phase::mapping)
        : std::runtime_error(reason), phase(phase) {}
    Phase phase;
};

struct Segment {
    std::string name;
    std::uint64_t vmAddress = 0, vmSize = 0, fileOffset = 0, fileSize = 0;
    std::uint32_t maxProtection = 0, initProtection = 0;
};

struct Section {
    std::string segment, name;
    std::uint64_t address = 0, size = 0;
    std::uint32_t fileOffset = 0, flags = 0;
};

// A library that an LC_LOAD_DYLIB (or weak / re-export variant) names; versions as packed by the
// linker (xxxx.yy.zz in 16.8.8 bits).
struct LinkedLibrary {
    std::string installName;
    std::uint32_t currentVersion = 0, compatibilityVersion = 0;
    bool weak = false;
};

// One pointer slot to bind: its address (unslid), the symbol, and the library ordinal (1-based
// index into `libraries`; 0 self, negative the special ordinals).
struct Binding {
    std::uint64_t address = 0;
    std::string symbol;
    int libraryOrdinal = 0;
    std::int64_t addend = 0;
    bool weakImport = false;
    // For a lazy binding, the offset of its opcodes in the lazy-bind table, which the stub
    // helper pushes for dyld_stub_binder.
    std::uint32_t lazyOffset = 0;
};

struct MachOFile {
    std::vector<std::uint8_t> bytes;  // the chosen slice alone
    std::uint32_t cpuType = 0, cpuSubtype = 0, fileType = 0, flags = 0;
    // The width of the image's pointer slots (rebases, bindings, initialisers): 8 on arm64, 4 on
    // 32-bit ARM.
    std::uint32_t pointerSize = 8;
    std::vector<std::uint32_t> loadCommands;  // every command's cmd, in order
    std::uint32_t commandsSize = 0;           // the header's sizeofcmds
    std::vector<Segment> segments;
    std::vector<Section> sections;
    // The libraries that dyld loads with the image, whose order the bind ordinals count: an
    // LC_LAZY_LOAD_DYLIB is not one of them.
    std::vector<LinkedLibrary> libraries;
    std::string installName;                               // LC_ID_DYLIB, empty for a bundle
    std::uint32_t minimumOs = 0;                           // LC_VERSION_MIN_IPHONEOS, packed
    std::uint32_t signatureOffset = 0, signatureSize = 0;  // LC_CODE_SIGNATURE
    std::vector<std::uint64_t> rebases;  // unslid addresses of pointer slots to slide
    std::vector<Binding> bindings, lazyBindings, weakBindings;
    std::map<std::string, std::uint64_t> exports;  // from the export trie, unslid addresses
    std::map<std::uint64_t, std::string> symbols;  // defined symbols by address, for fault reports
    std::vector<std::uint64_t> initialisers;       // __mod_init_func, in order, unslid
};

// Reads the slice of the file that `device` runs; throws LoadRefused for a file that is not one
// dyld would map (not Mach-O, no slice the device runs, truncated commands, tables outside
// __LINKEDIT, load commands outside the r-x segment at offset 0) or link (a slot beyond the end
// of its segment). Every refusal of the reader is a LoadRefused whose text says what failed and
// where.
MachOFile readMachO(std::span<const std::uint8_t> file, const ReadingDevice& device = {});

}  // namespace device::machine
