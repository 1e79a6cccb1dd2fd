// A package's control file, parsed as dpkg parses it: one paragraph of "Name: value" fields, names
// compared regardless of case, continuation lines joined, and each fault dpkg refuses refused with
// dpkg's words.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace device {

// Field names as dpkg compares them: "depends" is "Depends".
struct FieldNameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using ControlFields = std::map<std::string, std::string, FieldNameOrder>;

// Throws PackageRefused for a control file that dpkg would not read, or one without the
// Package and Version fields that every package has.
ControlFields parseControlFile(std::string_view text);

}  // namespace device
