// Property lists in both forms, between a file's bytes and the Foundation objects, bounded before
// any of it is parsed: XML through libplist, the binary form by the device itself.
#include <cmath>
#include <memory>
#include <string>

#include "device/foundation/BinaryPlist.h"
#include "device/foundation/DictionaryValue.h"
#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "device/foundation/XmlPlist.h"
#include "device/system/FileSystem.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

using Kind = PlistNode::Kind;

template <class T>
id valueObject(const char* className, std::unique_ptr<T> payload) {
    return autoreleased(newInstance(className, std::move(payload)));
}

id dictionaryObject(bool mutableResult) {
    return autoreleased(newInstance(mutableResult ? "NSMutableDictionary" : "NSDictionary",
                                    std::make_unique<DictionaryValue>()));
}

id scalarObject(const PlistNode& node) {
    switch (node.kind) {
        case Kind::boolean:
            return makeBool(node.integer != 0);
        case Kind::integer:
            return node.unsignedInteger ? makeUnsignedInteger(node.integer)
                                        : makeInteger(static_cast<long long>(node.integer));
        case Kind::real:
            return makeReal(node.real);
        case Kind::string:
            return makeString(node.bytes);
        case Kind::data: {
            auto payload = std::make_unique<DataValue>();
            payload->bytes = node.bytes;
            return valueObject("NSData", std::move(payload));
        }
        case Kind::date: {
            auto payload = std::make_unique<DateValue>();
            payload->seconds = node.real;
            return valueObject("NSDate", std::move(payload));
        }
        default: {
            auto payload = std::make_unique<UidValue>();
            payload->value = node.integer;
            return valueObject("CFKeyedArchiverUID", std::move(payload));
        }
    }
}

// The tree of an object that a property list can hold; nullopt for one it cannot, which the
// write leaves out. A tree beyond the bounds that a reader keeps (nesting, as a dictionary that
// holds itself does; values and keys; bytes of texts) fails the whole write instead, so that
// nothing is cut and nothing is written that would read as no file; `fault` says which.
class TreeBuilder {
  public:
    std::optional<std::string> fault;

    std::optional<PlistNode> build(id object, int depth) {
        if (fault) return std::nullopt;
        if (depth > kMaxPlistDepth) {
            fault = "it would nest deeper than the " + std::to_string(kMaxPlistDepth) +
                    " levels a settings file may hold";
            return std::nullopt;
        }
        PlistNode node;
        if (const auto* string = payloadAs<StringValue>(object)) {
            node.kind = Kind::string;
            node.bytes = string->text;
        } else if (const auto* number = payloadAs<NumberValue>(object)) {
            setNumber(*number, node);
        } else if (auto* dictionary = payloadAs<DictionaryValue>(object)) {
            node.kind = Kind::dictionary;
            for (const auto& [key, value] : dictionary->all()) {
                if (std::optional<PlistNode> child = build(value, depth + 1)) {
                    node.keys.push_back(textOf(key));
                    count(node.keys.back().size());
                    node.children.push_back(std::move(*child));
                }
            }
        } else if (const auto* array = payloadAs<ArrayValue>(object)) {
            node.kind = Kind::array;
            for (id element : array->elements) {
                if (std::optional<PlistNode> child = build(element, depth + 1))
                    node.children.push_back(std::move(*child));
            }
        } else if (const auto* data = payloadAs<DataValue>(object)) {
            node.kind = Kind::data;
            node.bytes = data->bytes;
        } else if (const auto* date = payloadAs<DateValue>(object)) {
            node.kind = Kind::date;
            node.real = date->seconds;
        } else if (const auto* uid = payloadAs<UidValue>(object)) {
            node.kind = Kind::uid;
            node.integer = uid->value;
        } else {
            return std::nullopt;
        }
        count(node.bytes.size());
        return node;
    }

  private:
    // One value or key more, holding `bytes` of text or data.
    void count(std::size_t bytes) {
        ++nodes_;
        content_ += bytes;
        if (nodes_ > kMaxPlistNodes)
            fault = "it would hold more than 1,000,000 values and keys";
        else if (content_ > kMaxPlistContentBytes)
            fault = "its texts and data would pass 16 MiB";
    }

    std::size_t nodes_ = 0, content_ = 0;

    static void setNumber(const NumberValue& number, PlistNode& node) {
        switch (number.kind) {
            case NumberValue::Kind::boolean:
                node.kind = Kind::boolean;
                node.integer = number.integer != 0 ? 1 : 0;
                break;
            case NumberValue::Kind::integer:
                node.kind = Kind::integer;
                node.integer = static_cast<std::uint64_t>(number.integer);
                node.unsignedInteger = number.isUnsigned;
                break;
            case NumberValue::Kind::real:
                node.kind = Kind::real;
                node.real = number.real;
                break;
        }
    }
};

}  // namespace

std::optional<PlistNode> parsedPlistTree(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxPlistFileBytes) return std::nullopt;
    return looksLikeBinaryPlist(bytes) ? readBinaryPlist(bytes) : readXmlPlist(bytes);
}

id objectFromPlistNode(const std::shared_ptr<const PlistNode>& document, const PlistNode& node) {
    if (node.kind == Kind::dictionary) {
        id dictionary = dictionaryObject(false);
        dictionaryValue(dictionary).keepUnread(document, &node);
        return dictionary;
    }
    if (node.kind == Kind::array) {
        std::vector<id> elements;
        elements.reserve(node.children.size());
        for (const PlistNode& child : node.children)
            elements.push_back(objectFromPlistNode(document, child));
        return makeArray(elements);
    }
    return scalarObject(node);
}

id parseDictionary(std::string_view bytes, bool mutableResult) {
    std::optional<PlistNode> tree = parsedPlistTree(bytes);
    if (!tree || tree->kind != Kind::dictionary) return nil;
    auto document = std::make_shared<const PlistNode>(std::move(*tree));
    id dictionary = dictionaryObject(mutableResult);
    dictionaryValue(dictionary).keepUnread(document, document.get());
    return dictionary;
}

id readDictionaryFile(std::string_view devicePath, bool mutableResult) {
    std::optional<std::string> bytes = fileSystem().read(devicePath, kMaxPlistFileBytes);
    return bytes ? parseDictionary(*bytes, mutableResult) : nil;
}

// XML where it gives every value back exactly within the size a file may have, the binary form
// where it would not.
std::optional<std::string> serializeDictionary(id dictionary, PlistFormat format,
                                               std::string* refusal) {
    const auto refuse = [&](std::string why) -> std::optional<std::string> {
        if (refusal) *refusal = std::move(why);
        return std::nullopt;
    };
    if (payloadAs<DictionaryValue>(dictionary) == nullptr) return refuse("it is no dictionary");
    TreeBuilder builder;
    std::optional<PlistNode> root = builder.build(dictionary, 0);
    if (builder.fault) return refuse(*builder.fault);
    if (format == PlistFormat::xml) {
        std::optional<std::string> xml = writeXmlPlist(*root);
        if (xml && xml->size() <= kMaxPlistFileBytes) return xml;
    }
    std::string binary = writeBinaryPlist(*root);
    if (binary.size() > kMaxPlistFileBytes)
        return refuse("it would take " + std::to_string(binary.size()) +
                      " bytes, more than the 4,194,304 a settings file may hold");
    return binary;
}

}  // namespace device
