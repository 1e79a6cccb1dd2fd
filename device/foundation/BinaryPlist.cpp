#include "device/foundation/BinaryPlist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "device/foundation/Utf16.h"

namespace device {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

using Kind = PlistNode::Kind;

// A container met on the walk: where its references lie, and which one comes next. A
// dictionary's key references come first, then as many value references.
struct Frame {
    std::uint64_t object;
    PlistNode* node;
    std::size_t references;  // offset of the first reference
    std::size_t count;       // entries
    std::size_t next = 0;
    int depth;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::size_t> values() {
        if (!readTrailer() || !withinBounds()) return std::nullopt;
        return nodesMeant_;
    }

    std::optional<PlistNode> read() {
        if (!readTrailer() || !withinBounds()) return std::nullopt;
        PlistNode root;
        onPath_.assign(objects_, false);
        if (!visit(top_, root, 0)) return std::nullopt;
        while (!stack_.empty()) {
            if (!step()) return std::nullopt;
        }
        return root;
    }

  private:
    std::uint64_t number(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

    bool readTrailer() {
        if (!looksLikeBinaryPlist(bytes_) || bytes_.size() < kMagic.size() + kTrailerSize)
            return false;
        // Objects and the offset table are read wherever the trailer says, up to the end of the
        // file, as the platform's reader does.
        end_ = bytes_.size();
        const std::size_t trailer = bytes_.size() - kTrailerSize;
        offsetWidth_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        referenceWidth_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        objects_ = number(trailer + 8, 8);
        top_ = number(trailer + 16, 8);
        table_ = number(trailer + 24, 8);
        return offsetWidth_ >= 1 && offsetWidth_ <= 8 && referenceWidth_ >= 1 &&
               referenceWidth_ <= 8 && objects_ >= 1 && top_ < objects_ && table_ <= end_ &&
               objects_ <= (end_ - table_) / offsetWidth_;
    }

    // The offset of an object's marker, checked to lie among the objects.
    std::optional<std::size_t> offsetOf(std::uint64_t object) const {
        if (object >= objects_) return std::nullopt;
        const std::uint64_t offset = number(table_ + object * offsetWidth_, offsetWidth_);
        if (offset >= end_) return std::nullopt;
        return offset;
    }

    // The count in a marker's low nibble, or in the integer that follows it; `at` moves past.
    std::optional<std::size_t> countAt(std::size_t& at) const {
        const unsigned nibble = static_cast<unsigned char>(bytes_[at]) & 0x0f;
        ++at;
        if (nibble != 0x0f) return nibble;
        if (at >= end_) return std::nullopt;
        const unsigned marker = static_cast<unsigned char>(bytes_[at]);
        const std::size_t width = std::size_t{1} << (marker & 0x03);
        if (width > end_ - at - 1) return std::nullopt;
        const std::uint64_t count = number(at + 1, width);
        at += 1 + width;
        if (count > end_ - at) return std::nullopt;  // no object holds more units than bytes
        return count;
    }

    bool fits(std::size_t at, std::size_t count, std::size_t unit) const {
        return at <= end_ && count <= (end_ - at) / unit;
    }

    bool spend(std::size_t contentBytes) {
        ++nodes_;
        content_ += contentBytes;
        return nodes_ <= kMaxPlistNodes && content_ <= kMaxPlistContentBytes;
    }

    bool readInteger(std::size_t at, unsigned widthCode, PlistNode& node) const {
        node.kind = Kind::integer;
        if (widthCode <= 3) {
            const std::size_t width = std::size_t{1} << widthCode;
            if (!fits(at, width, 1)) return false;
            node.integer = number(at, width);  // eight bytes are signed, fewer unsigned
            return true;
        }
        if (widthCode != 4 || !fits(at, 16, 1)) return false;
        const std::uint64_t high = number(at, 8), low = number(at + 8, 8);
        node.integer = low;
        if (high == 0) {
            node.unsignedInteger = low >> 63 != 0;
            return true;
        }
        return high == ~std::uint64_t{0} && low >> 63 != 0;  // a negative one, in 64 bits
    }

    // Up to 16 bytes, of which those above the lowest 8 must be zero.
    bool readUid(std::size_t at, std::size_t width, PlistNode& node) const {
        if (!fits(at, width, 1)) return false;
        const std::size_t high = width > 8 ? width - 8 : 0;
        if (high != 0 && number(at, high) != 0) return false;
        node.integer = number(at + high, width - high);
        return true;
    }

    bool readReal(std::size_t at, unsigned widthCode, double& value) const {
        if (widthCode == 2 && fits(at, 4, 1)) {
            value = std::bit_cast<float>(static_cast<std::uint32_t>(number(at, 4)));
            return true;
        }
        if (widthCode == 3 && fits(at, 8, 1)) {
            value = std::bit_cast<double>(number(at, 8));
            return true;
        }
        return false;
    }

    bool readText(std::size_t at, unsigned type, PlistNode& node) const {
        std::optional<std::size_t> count = countAt(at);
        const std::size_t unit = type == 0x6 ? 2 : 1;
        if (!count || !fits(at, *count, unit)) return false;
        if (type == 0x6) {
            std::vector<std::uint16_t> units(*count);
            for (std::size_t i = 0; i < *count; ++i)
                units[i] = static_cast<std::uint16_t>(number(at + 2 * i, 2));
            node.bytes = utf8FromUtf16(units);
        } else {
            node.bytes.assign(bytes_.substr(at, *count));
        }
        node.kind = type == 0x4 ? Kind::data : Kind::string;
        return true;
    }

    // An object's share of the bounds: the values and bytes it expands to, and how many levels
    // of containers it holds. Sums stop just past the caps.
    struct Measure {
        std::uint32_t nodes = 0, content = 0, height = 0;
    };

    static std::uint32_t saturated(std::uint64_t sum, std::uint64_t cap) {
        return static_cast<std::uint32_t>(sum > cap ? cap + 1 : sum);
    }

    // What the object's own marker tells: its measure as a leaf, or where its references lie.
    bool measureLeaf(std::uint64_t object, Measure& measure, std::size_t& references,
                     std::size_t& count) const {
        std::optional<std::size_t> offset = offsetOf(object);
        if (!offset) return false;
        std::size_t at = *offset;
        const unsigned type = static_cast<unsigned char>(bytes_[at]) >> 4;
        measure = Measure{1, 0, 0};
        count = 0;
        if (type == 0xa || type == 0xd) {
            std::optional<std::size_t> entries = countAt(at);
            if (!entries) return false;
            count = type == 0xd ? 2 * *entries : *entries;
            references = at;
            return fits(at, count, referenceWidth_);
        }
        if (type >= 0x4 && type <= 0x6) {
            std::optional<std::size_t> length = countAt(at);
            if (!length) return false;
            measure.content = saturated(*length * (type == 0x6 ? 2 : 1), kMaxPlistContentBytes);
        }
        return true;
    }

    // The bounds of the whole graph, each object measured once however often it is reached, so
    // that a graph of shared references costs no more to refuse than its size; a cycle fails.
    bool withinBounds() {
        enum : std::uint8_t { unseen, open, measured };
        std::vector<std::uint8_t> state(objects_, unseen);
        std::vector<Measure> measures(objects_);
        struct Open {
            std::uint64_t object;
            std::size_t references, count, next;
        };
        std::vector<Open> stack;
        auto enter = [&](std::uint64_t object) {
            if (object >= objects_ || state[object] == open) return false;
            if (state[object] == measured) return true;
            Open entry{object, 0, 0, 0};
            if (!measureLeaf(object, measures[object], entry.references, entry.count)) return false;
            state[object] = open;
            stack.push_back(entry);
            return true;
        };
        if (!enter(top_)) return false;
        while (!stack.empty()) {
            Open& entry = stack.back();
            if (entry.next == entry.count) {
                const std::uint64_t done = entry.object;
                state[done] = measured;
                stack.pop_back();
                if (!stack.empty()) add(measures[stack.back().object], measures[done]);
                continue;
            }
            const std::uint64_t child =
                number(entry.references + entry.next * referenceWidth_, referenceWidth_);
            ++entry.next;
            const std::uint64_t parent = entry.object;
            const bool known = child < objects_ && state[child] == measured;
            if (!enter(child)) return false;
            if (known) add(measures[parent], measures[child]);
        }
        const Measure& whole = measures[top_];
        nodesMeant_ = whole.nodes;
        return whole.height <= kMaxPlistDepth && whole.nodes <= kMaxPlistNodes &&
               whole.content <= kMaxPlistContentBytes;
    }

    static void add(Measure& parent, const Measure& child) {
        parent.nodes = saturated(std::uint64_t{parent.nodes} + child.nodes, kMaxPlistNodes);
        parent.content =
            saturated(std::uint64_t{parent.content} + child.content, kMaxPlistContentBytes);
        parent.height = std::max(parent.height, child.height + 1);
    }

    // Decodes one object into `node`; a container is put on the stack to be filled.
    bool visit(std::uint64_t object, PlistNode& node, int depth) {
        std::optional<std::size_t> offset = offsetOf(object);
        if (!offset || depth > kMaxPlistDepth) return false;
        std::size_t at = *offset;
        const unsigned marker = static_cast<unsigned char>(bytes_[at]);
        const unsigned type = marker >> 4, low = marker & 0x0f;
        switch (type) {
            case 0x0:
                if (low == 0xf) {  // a fill byte, read as empty data as plistlib reads it
                    node.kind = Kind::data;
                    return spend(0);
                }
                node.kind = Kind::boolean;
                node.integer = low == 0x9 ? 1 : 0;
                return (low == 0x8 || low == 0x9) && spend(0);
            case 0x1:
                return readInteger(at + 1, low, node) && spend(0);
            case 0x2:
                node.kind = Kind::real;
                return readReal(at + 1, low, node.real) && spend(0);
            case 0x3:
                node.kind = Kind::date;
                return low == 0x3 && readReal(at + 1, 3, node.real) && spend(0);
            case 0x4:
            case 0x5:
            case 0x6:
                return readText(at, type, node) && spend(node.bytes.size());
            case 0x8:
                node.kind = Kind::uid;
                return readUid(at + 1, low + 1u, node) && spend(0);
            case 0xa:
            case 0xd:
                return openContainer(object, at, type == 0xd, node, depth) && spend(0);
            default:
                return false;
        }
    }

    bool openContainer(std::uint64_t object, std::size_t at, bool dictionary, PlistNode& node,
                       int depth) {
        std::optional<std::size_t> count = countAt(at);
        const std::size_t references = dictionary ? 2 * count.value_or(0) : count.value_or(0);
        if (!count || !fits(at, references, referenceWidth_) || onPath_[object]) return false;
        node.kind = dictionary ? Kind::dictionary : Kind::array;
        node.children.resize(*count);
        if (dictionary) node.keys.resize(*count);
        if (*count == 0) return true;
        onPath_[object] = true;
        stack_.push_back(Frame{object, &node, at, *count, 0, depth});
        return true;
    }

    std::uint64_t referenceAt(const Frame& frame, std::size_t index) const {
        return number(frame.references + index * referenceWidth_, referenceWidth_);
    }

    bool readKey(const Frame& frame) {
        PlistNode key;
        std::optional<std::size_t> offset = offsetOf(referenceAt(frame, frame.next));
        if (!offset) return false;
        const unsigned type = static_cast<unsigned char>(bytes_[*offset]) >> 4;
        if ((type != 0x5 && type != 0x6) || !readText(*offset, type, key) ||
            !spend(key.bytes.size()))
            return false;
        frame.node->keys[frame.next] = std::move(key.bytes);
        return true;
    }

    // Fills the next entry of the innermost open container, or closes it.
    bool step() {
        Frame& frame = stack_.back();
        if (frame.next == frame.count) {
            onPath_[frame.object] = false;
            stack_.pop_back();
            return true;
        }
        const bool dictionary = frame.node->kind == Kind::dictionary;
        if (dictionary && !readKey(frame)) return false;
        const std::uint64_t child =
            referenceAt(frame, dictionary ? frame.count + frame.next : frame.next);
        PlistNode& slot = frame.node->children[frame.next];
        const int depth = frame.depth + 1;
        ++frame.next;  // `frame` may move once visit() opens a container
        return visit(child, slot, depth);
    }

    std::string_view bytes_;
    std::size_t end_ = 0;  // the file's size
    std::size_t offsetWidth_ = 0, referenceWidth_ = 0;
    std::uint64_t objects_ = 0, top_ = 0, table_ = 0;
    std::vector<bool> onPath_;
    std::vector<Frame> stack_;
    std::size_t nodes_ = 0, content_ = 0;
    std::size_t nodesMeant_ = 0;
};

// The objects of a tree written children first, so that every reference is known when its
// container is written; references are as wide as the count of the tree's values and keys needs.
class Writer {
  public:
    std::string write(const PlistNode& root) {
        const std::uint64_t count = objectCount(root);
        referenceWidth_ = widthOf(count - 1);
        out_.assign(kMagic);
        const std::uint64_t top = writeValue(root);
        const std::uint64_t table = out_.size();
        const std::size_t offsetWidth = widthOf(offsets_.empty() ? 0 : offsets_.back());
        for (std::uint64_t offset : offsets_) appendNumber(offset, offsetWidth);
        out_.append(6, '\0');
        out_ += static_cast<char>(offsetWidth);
        out_ += static_cast<char>(referenceWidth_);
        appendNumber(offsets_.size(), 8);
        appendNumber(top, 8);
        appendNumber(table, 8);
        return std::move(out_);
    }

  private:
    static std::uint64_t objectCount(const PlistNode& node) {
        std::uint64_t count = 1 + node.keys.size();
        for (const PlistNode& child : node.children) count += objectCount(child);
        return count;
    }

    static std::size_t widthOf(std::uint64_t largest) {
        std::size_t width = 1;
        while (width < 8 && largest >> (8 * width) != 0) width *= 2;
        return width;
    }

    void appendNumber(std::uint64_t value, std::size_t width) {
        for (std::size_t i = width; i-- > 0;) out_ += static_cast<char>(value >> (8 * i) & 0xff);
    }

    std::uint64_t begin() {
        offsets_.push_back(out_.size());
        return offsets_.size() - 1;
    }

    void appendMarkerAndCount(unsigned type, std::size_t count) {
        if (count < 0x0f) {
            out_ += static_cast<char>(type << 4 | count);
            return;
        }
        out_ += static_cast<char>(type << 4 | 0x0f);
        appendInteger(count);
    }

    void appendInteger(std::uint64_t value) {
        const std::size_t width = static_cast<std::int64_t>(value) < 0 ? 8 : widthOf(value);
        out_ += static_cast<char>(0x10 | std::countr_zero(width));
        appendNumber(value, width);
    }

    void appendDouble(unsigned marker, double value) {
        out_ += static_cast<char>(marker);
        appendNumber(std::bit_cast<std::uint64_t>(value), 8);
    }

    std::uint64_t writeText(const std::string& text) {
        const std::uint64_t object = begin();
        bool ascii = true;
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        std::optional<std::vector<std::uint16_t>> units;
        if (!ascii) units = utf16FromUtf8(text);
        if (!units) {  // ASCII, or bytes that are no text at all, kept as they are
            appendMarkerAndCount(0x5, text.size());
            out_ += text;
            return object;
        }
        appendMarkerAndCount(0x6, units->size());
        for (std::uint16_t unit : *units) appendNumber(unit, 2);
        return object;
    }

    std::uint64_t writeContainer(const PlistNode& node) {
        std::vector<std::uint64_t> references;
        references.reserve(node.keys.size() + node.children.size());
        for (const std::string& key : node.keys) references.push_back(writeText(key));
        for (const PlistNode& child : node.children) references.push_back(writeValue(child));
        const std::uint64_t object = begin();
        appendMarkerAndCount(node.kind == Kind::dictionary ? 0xd : 0xa, node.children.size());
        for (std::uint64_t reference : references) appendNumber(reference, referenceWidth_);
        return object;
    }

    // The two booleans are written once each and shared, as the platform writes them.
    std::uint64_t writeBoolean(bool value) {
        std::optional<std::uint64_t>& written = value ? trueObject_ : falseObject_;
        if (!written) {
            written = begin();
            out_ += static_cast<char>(value ? 0x09 : 0x08);
        }
        return *written;
    }

    std::uint64_t writeValue(const PlistNode& node) {
        if (node.kind == Kind::array || node.kind == Kind::dictionary) return writeContainer(node);
        if (node.kind == Kind::string) return writeText(node.bytes);
        if (node.kind == Kind::boolean) return writeBoolean(node.integer != 0);
        const std::uint64_t object = begin();
        switch (node.kind) {
            case Kind::integer:
                if (node.unsignedInteger) {
                    out_ += static_cast<char>(0x14);
                    appendNumber(0, 8);
                    appendNumber(node.integer, 8);
                } else {
                    appendInteger(node.integer);
                }
                break;
            case Kind::real:
                appendDouble(0x23, node.real);
                break;
            case Kind::date:
                appendDouble(0x33, node.real);
                break;
            case Kind::data:
                appendMarkerAndCount(0x4, node.bytes.size());
                out_ += node.bytes;
                break;
            default: {  // uid
                const std::size_t width = widthOf(node.integer);
                out_ += static_cast<char>(0x80 | (width - 1));
                appendNumber(node.integer, width);
            }
        }
        return object;
    }

    std::string out_;
    std::vector<std::uint64_t> offsets_;
    std::optional<std::uint64_t> trueObject_, falseObject_;
    std::size_t referenceWidth_ = 1;
};

}  // namespace

bool looksLikeBinaryPlist(std::string_view bytes) {
    return bytes.starts_with(kMagic);
}

std::optional<PlistNode> readBinaryPlist(std::string_view bytes) {
    return Reader(bytes).read();
}

std::optional<std::size_t> binaryPlistValues(std::string_view bytes) {
    return Reader(bytes).values();
}

std::string writeBinaryPlist(const PlistNode& root) {
    return Writer().write(root);
}

}  // namespace device
