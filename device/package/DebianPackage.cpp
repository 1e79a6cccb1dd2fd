#include "device/package/DebianPackage.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "device/package/ArArchive.h"
#include "device/package/TarMember.h"

namespace device {
namespace {

// No package of ours comes near these; a larger one is refused before it is held in memory.
constexpr std::uint64_t kMaxMemberBytes = 64 << 20, kMaxEntryBytes = 32 << 20,
                        kMaxDataBytes = 128 << 20, kMaxPackageBytes = 2 * kMaxMemberBytes;
// What a member may inflate to: the files, with room for the tar's own headers.
constexpr std::uint64_t kMaxControlTarBytes = 16 << 20,
                        kMaxDataTarBytes = kMaxDataBytes + (32 << 20);
constexpr std::size_t kMaxEntries = 4096;
// What the file systems of a device take: a path of at most 4,095 bytes, names of 255.
constexpr std::size_t kMaxPathBytes = 4095, kMaxNameBytes = 255;
// Folders deeper than this are no package's: the device would not remove them again.
constexpr std::size_t kMaxDepth = 256;

constexpr std::string_view kControlMember = "control.tar", kDataMember = "data.tar";

// An entry's name, which a damaged header may not have.
std::string nameOf(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

// A long path shortened for a message.
std::string shown(const std::string& path) {
    constexpr std::size_t kShownBytes = 80;
    return path.size() <= kShownBytes ? path : path.substr(0, kShownBytes) + "...";
}

std::string readEntryData(archive* reader, archive_entry* entry, const std::string& what) {
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0 || std::uint64_t(size) > kMaxEntryBytes)
        throw PackageRefused(what + " is too large");
    std::string data(std::size_t(size), '\0');
    for (std::size_t done = 0; done < data.size();) {
        const la_ssize_t got = archive_read_data(reader, data.data() + done, data.size() - done);
        if (got <= 0) throw PackageRefused(what + " is truncated");
        done += std::size_t(got);
    }
    return data;
}

// A tar entry's path as a device path; refused when it is absolute, climbs out with "..", or
// cannot be laid on a device's file system.
std::string devicePath(const std::string& name) {
    if (name.find('\n') != std::string::npos)
        throw PackageRefused("newline not allowed in archive object name '" + shown(name) + "'");
    std::string path = name;
    if (path.starts_with("./"))
        path.erase(0, 1);
    else if (path == ".")
        path = "/";
    else if (!path.starts_with("/"))
        path = "/" + path;
    else
        throw PackageRefused("package entry \"" + shown(name) + "\" is an absolute path");
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    if (path.size() > kMaxPathBytes)
        throw PackageRefused("package entry " + shown(path) + " has a path longer than " +
                             std::to_string(kMaxPathBytes) + " bytes");
    std::size_t depth = 0;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part == "..")
            throw PackageRefused("package entry \"" + shown(name) + "\" leaves the root");
        if (part.size() > kMaxNameBytes)
            throw PackageRefused("package entry " + shown(path) + " has a name longer than " +
                                 std::to_string(kMaxNameBytes) + " bytes");
        if (++depth > kMaxDepth + 1)
            throw PackageRefused("package entry " + shown(path) + " lies deeper than " +
                                 std::to_string(kMaxDepth) + " folders");
    }
    return path;
}

// The order in which a folder's entries directly follow it: '/' before every other byte.
bool treeOrder(const std::string& a, const std::string& b) {
    const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

// Refuses entries that dpkg could not lay together: one path as a file and as a folder, or an
// entry below a file.
void checkLayout(const std::vector<PackageEntry>& entries) {
    std::map<std::string, bool> folders;  // path → whether it is a folder
    for (const PackageEntry& entry : entries) {
        const auto [kind, added] = folders.emplace(entry.path, entry.folder);
        if (!added && kind->second != entry.folder)
            throw PackageRefused("package entry " + shown(entry.path) +
                                 " is both a file and a folder");
    }
    std::vector<std::string> paths;
    for (const auto& [path, folder] : folders) paths.push_back(path);
    std::sort(paths.begin(), paths.end(), treeOrder);
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!folders[path] && paths[i + 1].starts_with(path + "/"))
            throw PackageRefused("package entry " + shown(paths[i + 1]) + " lies below the file " +
                                 shown(path));
    }
}

TarMember tarMember(ArArchive& archive, const ArMember& member, std::string_view stem,
                    bool control) {
    TarMember tar{member.name, member.name.substr(stem.size()), {}};
    if (!knownCompression(tar.suffix, control))
        throw PackageRefused("the package uses unknown compression for member '" + member.name +
                             "', giving up");
    tar.packed = archive.read(kMaxMemberBytes, "member " + member.name);
    return tar;
}

// The members are read in dpkg-deb's order: debian-binary first, control.tar next, and then
// data.tar, the first of its name, after which nothing is read. Members whose names begin with
// '_' are skipped, as dpkg-deb skips them.
std::optional<ArMember> nextMember(ArArchive& archive) {
    std::optional<ArMember> member;
    while ((member = archive.next()) && member->name.starts_with('_')) {
    }
    return member;
}

void checkFormat(ArArchive& archive) {
    const std::optional<ArMember> member = archive.next();
    if (!member || member->name != "debian-binary")
        throw PackageRefused("the package is not a Debian binary archive");
    const std::string format = archive.read(64, "member debian-binary");
    if (!format.starts_with("2."))
        throw PackageRefused("the package is format version " +
                             format.substr(0, format.find('\n')) + "; the device reads 2.x");
}

TarMember controlMember(ArArchive& archive) {
    const std::optional<ArMember> member = nextMember(archive);
    if (!member) throw PackageRefused("the package has no control.tar member");
    if (!member->name.starts_with(kControlMember))
        throw PackageRefused("the package has premature member '" + member->name +
                             "' before 'control.tar'");
    return tarMember(archive, *member, kControlMember, true);
}

TarMember dataMember(ArArchive& archive) {
    const std::optional<ArMember> member = nextMember(archive);
    if (!member) throw PackageRefused("the package has no data.tar member");
    if (member->name.starts_with(kControlMember))
        throw PackageRefused("the package contains two control members");
    if (!member->name.starts_with(kDataMember))
        throw PackageRefused("the package has premature member '" + member->name +
                             "' before 'data.tar'");
    return tarMember(archive, *member, kDataMember, false);
}

ControlFields controlOf(const TarMember& member) {
    std::optional<ControlFields> control;
    eachTarEntry(inflate(member, kMaxControlTarBytes), member.name,
                 [&](archive* reader, archive_entry* entry) {
                     if (devicePath(nameOf(entry)) != "/control") return;
                     if (archive_entry_filetype(entry) == AE_IFLNK)
                         throw PackageRefused("the control file is a symbolic link");
                     if (archive_entry_filetype(entry) != AE_IFREG ||
                         archive_entry_hardlink(entry) != nullptr)
                         throw PackageRefused("the control file is no regular file");
                     control = parseControlFile(readEntryData(reader, entry, "the control file"));
                 });
    if (!control) throw PackageRefused("the package has no control file");
    return *std::move(control);
}

std::vector<PackageEntry> entriesOf(const TarMember& member) {
    std::vector<PackageEntry> entries;
    std::uint64_t unpacked = 0;
    eachTarEntry(
        inflate(member, kMaxDataTarBytes), member.name, [&](archive* reader, archive_entry* entry) {
            if (entries.size() == kMaxEntries)
                throw PackageRefused(member.name + " has too many entries");
            PackageEntry item;
            const std::string name = nameOf(entry);
            item.path = devicePath(name);
            item.mode = archive_entry_perm(entry);
            const auto type = archive_entry_filetype(entry);
            if (type == AE_IFDIR) {
                item.folder = true;
            } else if (item.path == "/") {
                throw PackageRefused("package entry \"" + name + "\" names no file");
            } else if (type == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
                item.bytes = readEntryData(reader, entry, "package entry " + shown(item.path));
                unpacked += item.bytes.size();
                if (unpacked > kMaxDataBytes)
                    throw PackageRefused("the package's files are too large");
            } else {
                throw PackageRefused("package entry " + shown(item.path) +
                                     " is neither a file nor a folder");
            }
            entries.push_back(std::move(item));
        });
    checkLayout(entries);
    return entries;
}

}  // namespace

std::string DebianPackage::field(std::string_view name) const {
    const auto found = control.find(name);
    return found == control.end() ? "" : found->second;
}

DebianPackage readDebianPackage(std::istream& in) {
    ArArchive archive(in);
    checkFormat(archive);
    DebianPackage package;
    package.control = controlOf(controlMember(archive));
    package.entries = entriesOf(dataMember(archive));
    return package;
}

DebianPackage readDebianPackage(std::span<const std::uint8_t> bytes) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return readDebianPackage(in);
}

DebianPackage readDebianPackageFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PackageRefused("cannot read the package " + file.string());
    in.seekg(0, std::ios::end);
    const auto size = std::uint64_t(in.tellg());
    if (size > kMaxPackageBytes)
        throw PackageRefused("the package " + file.string() + " is larger than " +
                             std::to_string(kMaxPackageBytes >> 20) + " MiB");
    in.seekg(0);
    return readDebianPackage(in);
}

}  // namespace device
