#include "tests/support/MachOPlanting.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "device/machine/MachOFile.h"

namespace testing_support {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putLittle32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + std::size_t(i)) = std::uint8_t(value >> (8 * i));
}

std::uint32_t big32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes.at(at)) << 24 | std::uint32_t(bytes.at(at + 1)) << 16 |
           std::uint32_t(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

namespace {
std::uint32_t little32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           std::uint32_t(bytes.at(at + 3)) << 24;
}

bool is32Bit(const std::vector<std::uint8_t>& bytes) {
    return little32(bytes, 0) == 0xfeedface;
}

// Where the load commands start: past the 28-byte header of a 32-bit file, the 32-byte one of a
// 64-bit file.
std::size_t firstCommand(const std::vector<std::uint8_t>& bytes) {
    return is32Bit(bytes) ? 28 : 32;
}
}  // namespace

std::vector<std::uint8_t> arm64Slice(const std::vector<std::uint8_t>& file) {
    constexpr std::uint32_t kFatMagic = 0xcafebabe, kCpuTypeArm64 = 0x0100000c;
    if (file.size() < 8 || big32(file, 0) != kFatMagic) return file;
    for (std::uint32_t i = 0; i < big32(file, 4); ++i) {
        const std::size_t entry = 8 + 20 * std::size_t{i};
        if (big32(file, entry) != kCpuTypeArm64) continue;
        const std::size_t offset = big32(file, entry + 8), size = big32(file, entry + 12);
        if (offset + size > file.size()) break;
        return {file.begin() + offset, file.begin() + offset + size};
    }
    ADD_FAILURE() << "a fat file without a whole arm64 slice";
    return {};
}

std::size_t loadCommandAt(const std::vector<std::uint8_t>& bytes, std::uint32_t cmd,
                          const char* name) {
    std::size_t at = firstCommand(bytes);
    const std::uint32_t count = little32(bytes, 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool named =
            name == nullptr || std::strstr(reinterpret_cast<const char*>(&bytes.at(at + 24)), name);
        if (little32(bytes, at) == cmd && named) return at;
        at += little32(bytes, at + 4);
    }
    ADD_FAILURE() << "no load command " << cmd << (name ? std::string(" naming ") + name : "");
    return 0;
}

std::size_t segmentCommandAt(const std::vector<std::uint8_t>& bytes, const char* name) {
    const std::uint32_t segment = is32Bit(bytes) ? 0x1 : 0x19;
    std::size_t at = firstCommand(bytes);
    const std::uint32_t count = little32(bytes, 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (little32(bytes, at) == segment &&
            std::strncmp(reinterpret_cast<const char*>(&bytes.at(at + 8)), name, 16) == 0)
            return at;
        at += little32(bytes, at + 4);
    }
    ADD_FAILURE() << "no segment " << name;
    return 0;
}

std::size_t signatureBlobAt(const std::vector<std::uint8_t>& bytes, std::uint32_t slot) {
    // Read from the command itself, so that a copy the reader refuses can still be resealed.
    const std::size_t superBlob = little32(bytes, loadCommandAt(bytes, 0x1d) + 8);
    const std::uint32_t count = big32(bytes, superBlob + 8);
    for (std::uint32_t i = 0; i < count; ++i)
        if (big32(bytes, superBlob + 12 + 8 * i) == slot)
            return superBlob + big32(bytes, superBlob + 16 + 8 * i);
    ADD_FAILURE() << "no signature blob in slot " << slot;
    return 0;
}

void spoilPageHash(std::vector<std::uint8_t>& bytes, std::size_t page) {
    const std::size_t directory = codeDirectoryAt(bytes);
    bytes.at(directory + big32(bytes, directory + 16) + 20 * page) ^= 0x01;
}

void renameImport(std::vector<std::uint8_t>& bytes, BindTable table, const std::string& from,
                  const std::string& to) {
    const std::size_t info = loadCommandAt(bytes, 0x80000022) + static_cast<std::size_t>(table);
    const auto begin = bytes.begin() + little32(bytes, info);
    const auto end = begin + little32(bytes, info + 4);
    const std::string name = from + '\0';
    const auto at = std::search(begin, end, name.begin(), name.end());
    ASSERT_NE(at, end) << "no import " << from;
    ASSERT_EQ(to.size(), from.size());
    std::copy(to.begin(), to.end(), at);
}

void resealPages(std::vector<std::uint8_t>& bytes) {
    const std::size_t directory = codeDirectoryAt(bytes);
    const std::uint32_t hashOffset = big32(bytes, directory + 16),
                        pages = big32(bytes, directory + 28);
    const std::uint32_t limit = big32(bytes, directory + 32);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::size_t start = std::size_t(page) * 4096;
        unsigned int size = 0;
        EVP_Digest(bytes.data() + start, std::min<std::size_t>(4096, limit - start),
                   bytes.data() + directory + hashOffset + 20 * page, &size, EVP_sha1(), nullptr);
        ASSERT_EQ(size, 20u);
    }
}

}  // namespace testing_support
