#include "tests/support/PlistFiles.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace testing_support {

namespace {

void appendNumber(std::string& out, std::uint64_t value, int width) {
    for (int i = width; i-- > 0;) out += static_cast<char>(value >> (8 * i) & 0xff);
}

void appendMarker(std::string& out, unsigned type, std::uint64_t count) {
    if (count < 15) {
        out += static_cast<char>(type << 4 | count);
        return;
    }
    out += static_cast<char>(type << 4 | 0x0f);
    out += static_cast<char>(0x12);
    appendNumber(out, count, 4);
}

// Objects 0 the root dictionary {"enable": true, "deep": object 4}, 1 and 2 its keys, 3 true;
// references and offsets `width` bytes wide.
constexpr int kFirstDeep = 4;

std::string binaryHead(std::vector<std::uint64_t>& offsets, int width) {
    std::string out = "bplist00";
    offsets.push_back(out.size());
    out += static_cast<char>(0xd2);
    for (std::uint64_t reference : {1, 2, 3, kFirstDeep}) appendNumber(out, reference, width);
    offsets.push_back(out.size());
    out +=
        "\x56"
        "enable";
    offsets.push_back(out.size());
    out +=
        "\x54"
        "deep";
    offsets.push_back(out.size());
    out += '\x09';
    return out;
}

// The offset table and the trailer, the top object 0.
void appendTail(std::string& out, const std::vector<std::uint64_t>& offsets, int width) {
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) appendNumber(out, offset, width);
    out.append(6, '\0');
    out += static_cast<char>(width);
    out += static_cast<char>(width);
    appendNumber(out, offsets.size(), 8);
    appendNumber(out, 0, 8);
    appendNumber(out, table, 8);
}

}  // namespace

std::string binaryArrayChain(int levels, int references) {
    constexpr int kWidth = 4;
    std::vector<std::uint64_t> offsets;
    std::string out = binaryHead(offsets, kWidth);
    for (int level = 1; level <= levels; ++level) {
        offsets.push_back(out.size());
        const int held = level == levels ? 0 : references;
        appendMarker(out, 0xa, static_cast<std::uint64_t>(held));
        for (int i = 0; i < held; ++i)
            appendNumber(out, static_cast<std::uint64_t>(kFirstDeep + level), kWidth);
    }
    appendTail(out, offsets, kWidth);
    return out;
}

std::string binaryIntegerArray(std::uint64_t count, int width) {
    std::vector<std::uint64_t> offsets;
    std::string out = binaryHead(offsets, width);
    offsets.push_back(out.size());
    appendMarker(out, 0xa, count);
    for (std::uint64_t i = 0; i < count; ++i) appendNumber(out, kFirstDeep + 1 + i, width);
    for (std::uint64_t i = 0; i < count; ++i) {
        offsets.push_back(out.size());
        out += '\x10';
        out += static_cast<char>(i & 0xff);
    }
    appendTail(out, offsets, width);
    return out;
}

std::string xmlNesting(int levels, bool dictionaries) {
    const std::string open = dictionaries ? "<dict><key>k</key>" : "<array>";
    const std::string innermost = dictionaries ? "<dict/>" : "<array/>";
    const std::string close = dictionaries ? "</dict>" : "</array>";
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>enable</key>"
        "<true/><key>deep</key>";
    out.reserve(out.size() + static_cast<std::size_t>(levels) * (open.size() + close.size()) + 32);
    for (int i = 1; i < levels; ++i) out += open;
    out += innermost;
    for (int i = 1; i < levels; ++i) out += close;
    return out + "</dict></plist>\n";
}

std::string quotedPath(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::pair<int, std::string> askPlistPeer(const std::string& arguments, const std::string& input,
                                         const std::filesystem::path& folder) {
    const std::filesystem::path in = folder / "peer-input", out = folder / "peer-output";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = std::string("python3 ") + FERROWICK_PLIST_PEER + " " + arguments +
                                " < " + quotedPath(in) + " > " + quotedPath(out);
    const int status = std::system(command.c_str());
    std::ifstream printed(out);
    std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace testing_support
