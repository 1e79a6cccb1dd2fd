#include "device/package/TarMember.h"

#include <array>
#include <memory>

#include "device/package/DebianPackage.h"

namespace device {
namespace {

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

struct Compression {
    std::string_view suffix, name;
    int (*support)(archive*);
    bool forControl;
};

// dpkg-deb's compressors, by the suffix of the member's name.
constexpr std::array<Compression, 5> kCompressions{{
    {".gz", "gzip", archive_read_support_filter_gzip, true},
    {".xz", "xz", archive_read_support_filter_xz, true},
    {".zst", "zstd", archive_read_support_filter_zstd, true},
    {".bz2", "bzip2", archive_read_support_filter_bzip2, false},
    {".lzma", "lzma", archive_read_support_filter_lzma, false},
}};

const Compression* compressionOf(std::string_view suffix) {
    for (const Compression& compression : kCompressions)
        if (compression.suffix == suffix) return &compression;
    return nullptr;
}

std::string errorText(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "no reason given";
}

Archive newReader() {
    Archive reader(archive_read_new(), &archive_read_free);
    if (!reader) throw std::bad_alloc();
    return reader;
}

}  // namespace

bool knownCompression(std::string_view suffix, bool control) {
    if (suffix.empty()) return true;
    const Compression* compression = compressionOf(suffix);
    return compression != nullptr && (compression->forControl || !control);
}

std::string inflate(const TarMember& member, std::uint64_t budget) {
    const Compression* compression = compressionOf(member.suffix);
    if (compression == nullptr) {
        if (member.packed.size() > budget)
            throw PackageRefused("member " + member.name + " is larger than " +
                                 std::to_string(budget >> 20) + " MiB");
        return member.packed;
    }
    // The raw format with one decompressor: libarchive then stacks no second filter that
    // the content might ask for, and the count of filters says whether the one took it.
    Archive reader = newReader();
    archive_read_support_format_raw(reader.get());
    compression->support(reader.get());
    archive_entry* entry = nullptr;
    const std::string name(compression->name);
    if (archive_read_open_memory(reader.get(), member.packed.data(), member.packed.size()) !=
            ARCHIVE_OK ||
        archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
        throw PackageRefused("member " + member.name + " cannot be read as " + name + ": " +
                             errorText(reader.get()));
    if (archive_filter_count(reader.get()) < 2)
        throw PackageRefused("member " + member.name + " is not " + name + "-compressed");
    if (archive_filter_count(reader.get()) > 2)
        throw PackageRefused("member " + member.name + " is compressed more than once");
    std::string tar;
    std::array<char, 1 << 16> block{};
    for (;;) {
        const la_ssize_t got = archive_read_data(reader.get(), block.data(), block.size());
        if (got == 0) return tar;
        if (got < 0)
            throw PackageRefused("member " + member.name +
                                 " is damaged: " + errorText(reader.get()));
        if (std::uint64_t(got) > budget - tar.size())
            throw PackageRefused("member " + member.name + " inflates to more than " +
                                 std::to_string(budget >> 20) + " MiB");
        tar.append(block.data(), std::size_t(got));
    }
}

void eachTarEntry(const std::string& tar, const std::string& what,
                  const std::function<void(archive*, archive_entry*)>& visit) {
    Archive reader = newReader();
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), tar.data(), tar.size()) != ARCHIVE_OK)
        throw PackageRefused(what + " is not a tar archive: " + errorText(reader.get()));
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK)
        visit(reader.get(), entry);
    if (status != ARCHIVE_EOF)
        throw PackageRefused(what + " is damaged: " + errorText(reader.get()));
}

}  // namespace device
