#include "device/package/ArArchive.h"

#include <array>
#include <string_view>

#include "device/package/DebianPackage.h"

namespace device {
namespace {

constexpr std::string_view kMagic = "!<arch>\n";
constexpr std::size_t kHeaderBytes = 60;

// Fixed-width fields of an ar header.
constexpr std::size_t kNameBytes = 16, kSizeAt = 48, kSizeBytes = 10, kEndAt = 58;

std::string memberName(std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.size() > 1 && field.back() == '/') field.remove_suffix(1);
    return std::string(field);
}

std::uint64_t memberSize(std::string_view field, const std::string& name) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty()) throw PackageRefused("member " + name + " has an empty size");
    std::uint64_t size = 0;
    for (char digit : field) {
        if (digit < '0' || digit > '9')
            throw PackageRefused("member " + name + " has an invalid size");
        size = size * 10 + std::uint64_t(digit - '0');  // ten digits cannot overflow
    }
    return size;
}

}  // namespace

ArArchive::ArArchive(std::istream& in) : in_(in) {
    std::array<char, kMagic.size()> magic{};
    if (!in_.read(magic.data(), magic.size()) ||
        std::string_view(magic.data(), magic.size()) != kMagic)
        throw PackageRefused("the package is not a Debian format archive");
}

void ArArchive::skipRest() {
    if (unread_ != 0) in_.seekg(std::streamoff(unread_), std::ios::cur);
    unread_ = 0;
}

std::optional<ArMember> ArArchive::next() {
    skipRest();
    std::array<char, kHeaderBytes> header{};
    in_.read(header.data(), header.size());
    if (in_.gcount() == 0 && in_.eof()) return std::nullopt;
    if (std::size_t(in_.gcount()) != header.size())
        throw PackageRefused("the package is truncated inside a member header");
    const std::string_view text(header.data(), header.size());
    ArMember member;
    member.name = memberName(text.substr(0, kNameBytes));
    if (text.substr(kEndAt) != "`\n")
        throw PackageRefused("the package is corrupt: member " + member.name + " has a bad header");
    member.size = memberSize(text.substr(kSizeAt, kSizeBytes), member.name);
    size_ = member.size;
    unread_ = member.size + (member.size & 1);
    return member;
}

std::string ArArchive::read(std::uint64_t limit, const std::string& what) {
    if (size_ > limit) throw PackageRefused(what + " is too large");
    std::string content(size_, '\0');
    if (!in_.read(content.data(), std::streamsize(size_)))
        throw PackageRefused(what + " is truncated");
    unread_ -= size_;
    size_ = 0;
    return content;
}

}  // namespace device
