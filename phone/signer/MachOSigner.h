// Signs a linked Mach-O file ad hoc for iOS 7 and later: a thin arm64 or armv7 file, or a fat
// file of them, each slice signed as a thin file. The signature that the linker wrote
// (LC_CODE_SIGNATURE, at the end of __LINKEDIT and of the file) is replaced by the one of
// CodeSignature.h, and the command and the segment are sized to hold it; where the linker wrote
// none, the command is added after the others.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace signer {

// A file that the signer will not sign; what() says why.
struct SigningRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest file that the signer reads: the deliverables are a small fraction of it.
constexpr std::size_t kLargestFile = 64u << 20;

// The signed file. Throws SigningRefused, naming the slice of a fat file, for a file that is not
// an arm64 or armv7 Mach-O whose commands lie inside it, with at most one LC_CODE_SIGNATURE
// ending both __LINKEDIT and the file, or without one and no room to add it; and for an
// identifier that is empty or not printable ASCII.
std::vector<std::uint8_t> signMachO(std::span<const std::uint8_t> file,
                                    std::string_view identifier);

}  // namespace signer
