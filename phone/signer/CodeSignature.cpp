#include "phone/signer/CodeSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace signer {
namespace {

constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0;
constexpr std::uint32_t kRequirementsMagic = 0xfade0c01;
constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kCodeDirectoryVersion = 0x20001;
constexpr std::uint32_t kAdHocFlag = 0x2;
constexpr std::uint32_t kCodeDirectorySlot = 0;
constexpr std::uint32_t kRequirementsSlot = 2;
constexpr std::uint32_t kAlternateCodeDirectorySlot = 0x1000;
constexpr std::uint8_t kPageShift = 12;
static_assert(kCodePageSize == 1u << kPageShift);
constexpr std::size_t kCodeDirectoryHeaderSize = 44;
constexpr std::size_t kSpecialSlots = 2;  // -1 Info.plist, -2 requirements
constexpr std::size_t kRequirementsSize = 12;
constexpr std::size_t kBlobCount = 3;
constexpr std::size_t kSuperBlobHeaderSize = 12 + 8 * kBlobCount;

struct HashKind {
    std::uint8_t type, size;
    const EVP_MD* (*digest)();
};
constexpr HashKind kSha1{1, 20, EVP_sha1};
constexpr HashKind kSha256{2, 32, EVP_sha256};

std::size_t alignedTo4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

std::size_t pageCount(std::size_t codeLimit) {
    return (codeLimit + kCodePageSize - 1) / kCodePageSize;
}

std::size_t identifierField(std::string_view identifier) {
    return alignedTo4(identifier.size() + 1);
}

std::size_t codeDirectorySize(std::size_t codeLimit, std::string_view identifier, HashKind hash) {
    return kCodeDirectoryHeaderSize + identifierField(identifier) +
           (kSpecialSlots + pageCount(codeLimit)) * hash.size;
}

std::size_t unpaddedSize(std::size_t codeLimit, std::string_view identifier) {
    return kSuperBlobHeaderSize + codeDirectorySize(codeLimit, identifier, kSha1) +
           kRequirementsSize + codeDirectorySize(codeLimit, identifier, kSha256);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void hashInto(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes, HashKind hash) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, hash.digest(), nullptr) != 1 ||
        length != hash.size) {
        throw std::runtime_error("the digest failed");
    }
    out.insert(out.end(), digest, digest + length);
}

std::vector<std::uint8_t> requirements() {
    std::vector<std::uint8_t> blob;
    put32(blob, kRequirementsMagic);
    put32(blob, kRequirementsSize);
    put32(blob, 0);
    return blob;
}

std::vector<std::uint8_t> codeDirectory(std::span<const std::uint8_t> code,
                                        std::string_view identifier, HashKind hash) {
    const std::size_t pages = pageCount(code.size());
    const std::size_t hashOffset =
        kCodeDirectoryHeaderSize + identifierField(identifier) + kSpecialSlots * hash.size;
    std::vector<std::uint8_t> blob;
    put32(blob, kCodeDirectoryMagic);
    put32(blob, std::uint32_t(codeDirectorySize(code.size(), identifier, hash)));
    put32(blob, kCodeDirectoryVersion);
    put32(blob, kAdHocFlag);
    put32(blob, std::uint32_t(hashOffset));
    put32(blob, std::uint32_t(kCodeDirectoryHeaderSize));
    put32(blob, kSpecialSlots);
    put32(blob, std::uint32_t(pages));
    put32(blob, std::uint32_t(code.size()));
    blob.insert(blob.end(), {hash.size, hash.type, 0, kPageShift});
    put32(blob, 0);
    blob.insert(blob.end(), identifier.begin(), identifier.end());
    blob.resize(kCodeDirectoryHeaderSize + identifierField(identifier), 0);
    // Special slots, highest first: -2 the requirements, -1 no Info.plist.
    hashInto(blob, requirements(), hash);
    blob.resize(blob.size() + hash.size, 0);
    for (std::size_t page = 0; page < pages; ++page) {
        const std::size_t start = page * kCodePageSize;
        hashInto(blob,
                 code.subspan(start, std::min<std::size_t>(kCodePageSize, code.size() - start)),
                 hash);
    }
    return blob;
}

}  // namespace

std::size_t signatureSize(std::size_t codeLimit, std::string_view identifier) {
    return (unpaddedSize(codeLimit, identifier) + 15) & ~std::size_t{15};
}

std::vector<std::uint8_t> adHocSignature(std::span<const std::uint8_t> code,
                                         std::string_view identifier) {
    const std::vector<std::uint8_t> blobs[kBlobCount] = {codeDirectory(code, identifier, kSha1),
                                                         requirements(),
                                                         codeDirectory(code, identifier, kSha256)};
    const std::uint32_t slots[kBlobCount] = {kCodeDirectorySlot, kRequirementsSlot,
                                             kAlternateCodeDirectorySlot};
    std::vector<std::uint8_t> signature;
    put32(signature, kSuperBlobMagic);
    put32(signature, std::uint32_t(unpaddedSize(code.size(), identifier)));
    put32(signature, kBlobCount);
    std::size_t offset = kSuperBlobHeaderSize;
    for (std::size_t i = 0; i < kBlobCount; ++i) {
        put32(signature, slots[i]);
        put32(signature, std::uint32_t(offset));
        offset += blobs[i].size();
    }
    for (const auto& blob : blobs) signature.insert(signature.end(), blob.begin(), blob.end());
    signature.resize(signatureSize(code.size(), identifier), 0);
    return signature;
}

}  // namespace signer
