// A control.tar or data.tar member of a package: inflated by the one decompressor that its name's
// suffix names, as dpkg-deb picks it, and within a budget of inflated bytes, so that no member
// can cost more than its budget however it is packed; then read as a tar archive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace device {

struct TarMember {
    std::string name;    // "data.tar.xz"
    std::string suffix;  // "", ".gz", ".xz", ".bz2", ".lzma" or ".zst"
    std::string packed;  // the member's bytes as the archive holds them
};

// Whether `suffix` names a compression that dpkg-deb reads for a data member (all of them)
// or for a control member (none, .gz, .xz, .zst).
bool knownCompression(std::string_view suffix, bool control);

// The member's tar, inflated. Throws PackageRefused when the content is not what the suffix
// names (compressed otherwise, or twice) or inflates past `budget` bytes.
std::string inflate(const TarMember& member, std::uint64_t budget);

// Calls `visit` with each entry of the tar in `tar`, in order; the reader may be asked for the
// entry's data. Throws PackageRefused naming `what` for a damaged archive.
void eachTarEntry(const std::string& tar, const std::string& what,
                  const std::function<void(archive*, archive_entry*)>& visit);

}  // namespace device
