// The ad-hoc code signature that the iOS 7 and 8 kernels read, and that later kernels read too.
//
// The signature is one embedded-signature SuperBlob at the end of the file, named by
// LC_CODE_SIGNATURE (dataoff, datasize). Every integer in it is big-endian.
//
//   SuperBlob      magic 0xfade0cc0, length (whole blob), count, then count index entries
//                  {type, offset from the SuperBlob's start}, then the blobs they name:
//     type 0       CodeDirectory, SHA-1: the one the iOS 7/8 kernel reads
//     type 2       Requirements, empty: magic 0xfade0c01, length 12, count 0
//     type 0x1000  alternate CodeDirectory, SHA-256: what later kernels prefer
//
//   CodeDirectory  (version 0x20001, 44-byte header)
//     magic 0xfade0c02, length, version, flags (0x2: ad hoc, no certificate),
//     hashOffset (first code slot), identOffset (the identifier, NUL-terminated),
//     nSpecialSlots, nCodeSlots, codeLimit (bytes covered: the file up to the signature),
//     hashSize (20 SHA-1, 32 SHA-256), hashType (1 SHA-1, 2 SHA-256), spare (0),
//     pageSize (log2: 12, 4 KiB pages), spare (0).
//     Slot i >= 0 holds the hash of code page i, the last page cut at codeLimit. Special slot -n
//     sits n hashes before hashOffset: -1 the bundle's Info.plist (none bound: zero), -2 the
//     Requirements blob's hash.
//
// Blobs and hashes start on four-byte boundaries: the identifier is padded with zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace signer {

constexpr std::uint32_t kCodePageSize = 4096;

// The signature's size for code of `codeLimit` bytes, padded to 16 bytes as the linker pads it.
std::size_t signatureSize(std::size_t codeLimit, std::string_view identifier);

// The signature of `code` (the file's bytes up to the signature's offset), exactly
// signatureSize(code.size(), identifier) bytes long.
std::vector<std::uint8_t> adHocSignature(std::span<const std::uint8_t> code,
                                         std::string_view identifier);

}  // namespace signer
