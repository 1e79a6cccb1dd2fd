#include "tests/support/FolderSnapshot.h"

#include <fstream>
#include <iterator>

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

}  // namespace testing_support
