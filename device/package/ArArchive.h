// The ar archive that holds a Debian package's members, read as dpkg-deb reads it: one member at a
// time from a stream, so that a member is sized before it is read and nothing after the members
// that are wanted is read at all.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace device {

struct ArMember {
    std::string name;  // trailing spaces and GNU's '/' removed: "data.tar.gz"
    std::uint64_t size = 0;
};

class ArArchive {
  public:
    // Throws PackageRefused when the stream does not begin as an ar archive.
    explicit ArArchive(std::istream& in);

    // The next member's header, or nothing at the end of the archive. The previous member's
    // content is skipped if it was not read.
    std::optional<ArMember> next();
    // The current member's content, once; refused when it is larger than `limit`.
    std::string read(std::uint64_t limit, const std::string& what);

  private:
    void skipRest();

    std::istream& in_;
    std::uint64_t size_ = 0;    // of the current member, while it is unread
    std::uint64_t unread_ = 0;  // of the current member, with its padding byte
};

}  // namespace device
