// Planting faults in a copy of a shipped Mach-O file: finding its load commands and its
// CodeDirectory, and sealing its page hashes afresh (with OpenSSL, not the signer) so that a
// fault outside the signature is judged by the rule it breaks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);
void putLittle32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
std::uint32_t big32(const std::vector<std::uint8_t>& bytes, std::size_t at);

// The arm64 slice of a fat file, as a thin file of its own; a thin file as it is.
std::vector<std::uint8_t> arm64Slice(const std::vector<std::uint8_t>& file);

// The offset of the first load command `cmd`, or of the first dylib command whose install name
// holds `name`; 0 (and a test failure) when there is none.
std::size_t loadCommandAt(const std::vector<std::uint8_t>& bytes, std::uint32_t cmd,
                          const char* name = nullptr);

// The offset of the segment command of the segment `name`: LC_SEGMENT_64 in a 64-bit file,
// LC_SEGMENT in a 32-bit one.
std::size_t segmentCommandAt(const std::vector<std::uint8_t>& bytes, const char* name);

// The offset in the file of the code signature's blob in `slot` (0: the CodeDirectory).
std::size_t signatureBlobAt(const std::vector<std::uint8_t>& bytes, std::uint32_t slot);
inline std::size_t codeDirectoryAt(const std::vector<std::uint8_t>& bytes) {
    return signatureBlobAt(bytes, 0);
}

// Spoils the CodeDirectory's hash of the file's 4 KiB page `page`.
void spoilPageHash(std::vector<std::uint8_t>& bytes, std::size_t page);

// The binding tables of LC_DYLD_INFO_ONLY, by the offset of their fields in the command.
enum class BindTable : std::size_t { regular = 16, lazy = 32 };

// Renames the import `from` to `to`, a name as long, in one of the binding tables.
void renameImport(std::vector<std::uint8_t>& bytes, BindTable table, const std::string& from,
                  const std::string& to);

// Writes every page's SHA-1 afresh into the CodeDirectory, as a sound signer would for the copy.
void resealPages(std::vector<std::uint8_t>& bytes);

}  // namespace testing_support
