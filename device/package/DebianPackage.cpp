#include "device/package/DebianPackage.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <sstream>

namespace device {
namespace {

// No package of ours comes near these; a larger one is refused before it is held in memory.
constexpr std::int64_t kMaxMemberBytes = 64 << 20, kMaxEntryBytes = 32 << 20,
                       kMaxDataBytes = 128 << 20;
constexpr std::size_t kMaxEntries = 4096;

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// libarchive's message for the last error, which it may not have.
std::string errorText(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "no reason given";
}

// An entry's name, which a damaged header may not have.
std::string nameOf(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

Archive openArchive(std::span<const std::uint8_t> bytes, bool outer, const std::string& what) {
    Archive reader(archive_read_new(), &archive_read_free);
    if (!reader) throw std::bad_alloc();
    if (outer) {
        archive_read_support_format_ar(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        archive_read_support_filter_all(reader.get());
    }
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw PackageRefused(what + " is not a readable archive: " + errorText(reader.get()));
    return reader;
}

std::string readData(archive* reader, std::int64_t size, std::int64_t limit,
                     const std::string& what) {
    if (size < 0 || size > limit) throw PackageRefused(what + " is too large");
    std::string data(std::size_t(size), '\0');
    for (std::size_t done = 0; done < data.size();) {
        const la_ssize_t got = archive_read_data(reader, data.data() + done, data.size() - done);
        if (got <= 0) throw PackageRefused(what + " is truncated");
        done += std::size_t(got);
    }
    return data;
}

// The ar members by name, each read whole.
std::map<std::string, std::string> members(std::span<const std::uint8_t> bytes) {
    Archive reader = openArchive(bytes, true, "the package");
    std::map<std::string, std::string> found;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const std::string name = nameOf(entry);
        if (found.size() > 8) throw PackageRefused("the package has too many members");
        found[name] =
            readData(reader.get(), archive_entry_size(entry), kMaxMemberBytes, "member " + name);
    }
    if (status != ARCHIVE_EOF)
        throw PackageRefused(std::string("the package is damaged: ") + errorText(reader.get()));
    return found;
}

// The member named `stem` with any compression dpkg knows (.gz, .xz, .zst, .bz2, .lzma, none).
const std::string& memberOf(const std::map<std::string, std::string>& all,
                            const std::string& stem) {
    for (const auto& [name, data] : all)
        if (name == stem || name.starts_with(stem + ".")) return data;
    throw PackageRefused("the package has no " + stem + " member");
}

// A tar entry's path as a device path; refused when it is absolute or climbs out with "..".
std::string devicePath(const std::string& name) {
    std::string path = name;
    if (path.starts_with("./"))
        path.erase(0, 1);
    else if (path == ".")
        path = "/";
    else if (!path.starts_with("/"))
        path = "/" + path;
    else
        throw PackageRefused("package entry \"" + name + "\" is an absolute path");
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") throw PackageRefused("package entry \"" + name + "\" leaves the root");
    return path;
}

template <typename Visit>
void eachTarEntry(const std::string& tar, const std::string& what, Visit visit) {
    Archive reader =
        openArchive({reinterpret_cast<const std::uint8_t*>(tar.data()), tar.size()}, false, what);
    archive_entry* entry = nullptr;
    int status;
    std::size_t count = 0;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (++count > kMaxEntries) throw PackageRefused(what + " has too many entries");
        visit(reader.get(), entry);
    }
    if (status != ARCHIVE_EOF)
        throw PackageRefused(what + " is damaged: " + errorText(reader.get()));
}

std::map<std::string, std::string> parseControl(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::string* last = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            if (last == nullptr)
                throw PackageRefused("the control file begins with a continuation line");
            *last += "\n" + line.substr(1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            throw PackageRefused("the control file has a line that is no field: \"" + line + "\"");
        const auto value = line.find_first_not_of(" \t", colon + 1);
        last =
            &(fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value));
    }
    return fields;
}

}  // namespace

DebianPackage readDebianPackage(std::span<const std::uint8_t> bytes) {
    const auto all = members(bytes);
    const auto format = all.find("debian-binary");
    if (format == all.end() || !format->second.starts_with("2."))
        throw PackageRefused("the package is no Debian binary package of format 2.x");

    DebianPackage package;
    bool controlFound = false;
    eachTarEntry(
        memberOf(all, "control.tar"), "control.tar", [&](archive* reader, archive_entry* entry) {
            if (devicePath(nameOf(entry)) != "/control") return;
            package.control = parseControl(
                readData(reader, archive_entry_size(entry), kMaxEntryBytes, "the control file"));
            controlFound = true;
        });
    if (!controlFound) throw PackageRefused("the package has no control file");

    std::int64_t unpacked = 0;
    eachTarEntry(memberOf(all, "data.tar"), "data.tar", [&](archive* reader, archive_entry* entry) {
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
            item.bytes = readData(reader, archive_entry_size(entry), kMaxEntryBytes,
                                  "package entry " + item.path);
            unpacked += std::int64_t(item.bytes.size());
            if (unpacked > kMaxDataBytes) throw PackageRefused("the package's files are too large");
        } else {
            throw PackageRefused("package entry " + item.path + " is neither a file nor a folder");
        }
        package.entries.push_back(std::move(item));
    });
    return package;
}

}  // namespace device
