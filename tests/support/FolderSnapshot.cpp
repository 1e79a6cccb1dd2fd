#include "tests/support/FolderSnapshot.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {
namespace fs = std::filesystem;

Snapshot snapshotOf(const fs::path& folder) {
    Snapshot entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[name] = "link " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

HostileScratch makeHostileScratch(
    const std::vector<std::pair<std::string, std::string>>& outsideFiles) {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-hostile-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    HostileScratch made{pattern, fs::path(pattern) / "root", fs::path(pattern) / "outside"};
    for (const auto& [name, bytes] : outsideFiles) {
        fs::create_directories((made.outside / name).parent_path());
        std::ofstream(made.outside / name, std::ios::binary) << bytes;
    }
    return made;
}

}  // namespace testing_support
