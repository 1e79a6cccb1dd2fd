// Property lists in both forms, read and written through libplist.
#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "device/foundation/Foundation.h"
#include "device/foundation/NulTexts.h"
#include "device/foundation/Values.h"
#include "device/system/FileSystem.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

// Values nested deeper than this are left out, so that a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 256;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

template <class T>
id valueObject(const char* className, std::unique_ptr<T> payload) {
    return autoreleased(newInstance(className, std::move(payload)));
}

id objectFromNode(plist_t node, int depth, bool mutableDictionary);

// libplist may give any microseconds beside the seconds; the date keeps whole seconds and a
// fraction of one, within the range that its seconds can hold.
std::unique_ptr<DateValue> normalizedDate(int32_t seconds, int32_t microseconds) {
    constexpr int64_t kPerSecond = 1'000'000;
    const int64_t total = int64_t{seconds} * kPerSecond + microseconds;
    int64_t whole = total / kPerSecond;
    int64_t fraction = total % kPerSecond;
    if (fraction < 0) {
        --whole;
        fraction += kPerSecond;
    }
    auto date = std::make_unique<DateValue>();
    if (whole > INT32_MAX) {
        date->seconds = INT32_MAX;
        date->microseconds = kPerSecond - 1;
    } else if (whole < INT32_MIN) {
        date->seconds = INT32_MIN;
    } else {
        date->seconds = static_cast<int32_t>(whole);
        date->microseconds = static_cast<int32_t>(fraction);
    }
    return date;
}

// A nested dictionary is made whole at once: it shares the tree of the file's root dictionary,
// which may go before it does.
id dictionaryFromNode(plist_t node, int depth, bool mutableResult) {
    id dictionary = autoreleased(newInstance(mutableResult ? "NSMutableDictionary" : "NSDictionary",
                                             std::make_unique<DictionaryValue>()));
    dictionaryValue(dictionary).keepUnread(plist_copy(node), depth + 1);
    dictionaryValue(dictionary).all();
    return dictionary;
}

id arrayFromNode(plist_t node, int depth) {
    std::vector<id> elements;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        id element = objectFromNode(plist_array_get_item(node, i), depth + 1, false);
        if (element != nil) elements.push_back(element);
    }
    return makeArray(elements);
}

id scalarFromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return makeBool(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return makeInteger(static_cast<long long>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return makeReal(value);
        }
        case PLIST_STRING: {
            // Taken with its length: a string may hold a NUL byte, which plist_get_string_val
            // refuses with an assertion that would stop SpringBoard.
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return makeString(text ? std::string_view(text, length) : std::string_view());
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            auto payload = std::make_unique<DataValue>();
            payload->bytes.assign(bytes ? bytes : "", bytes ? length : 0);
            std::free(bytes);
            return valueObject("NSData", std::move(payload));
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return valueObject("NSDate", normalizedDate(seconds, microseconds));
        }
        default:
            return nil;
    }
}

id objectFromNode(plist_t node, int depth, bool mutableDictionary) {
    if (depth > kMaxDepth) return nil;
    switch (plist_get_node_type(node)) {
        case PLIST_DICT:
            return dictionaryFromNode(node, depth, mutableDictionary);
        case PLIST_ARRAY:
            return arrayFromNode(node, depth);
        default:
            return scalarFromNode(node);
    }
}

plist_t nodeFromObject(id object, int depth);

plist_t nodeFromNumber(const NumberValue& number) {
    switch (number.kind) {
        case NumberValue::Kind::boolean:
            return plist_new_bool(number.integer != 0);
        case NumberValue::Kind::integer:
            return plist_new_uint(static_cast<uint64_t>(number.integer));
        case NumberValue::Kind::real:
            return plist_new_real(number.real);
    }
    return nullptr;
}

plist_t nodeFromDictionary(DictionaryValue& dictionary, int depth) {
    plist_t node = plist_new_dict();
    for (const auto& [key, value] : dictionary.all()) {
        if (plist_t item = nodeFromObject(value, depth + 1)) {
            plist_dict_set_item(node, textOf(key).c_str(), item);
        }
    }
    return node;
}

plist_t nodeFromObject(id object, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (const auto* string = payloadAs<StringValue>(object))
        return plist_new_string(string->text.c_str());
    if (const auto* number = payloadAs<NumberValue>(object)) return nodeFromNumber(*number);
    if (auto* dictionary = payloadAs<DictionaryValue>(object)) {
        return nodeFromDictionary(*dictionary, depth);
    }
    if (const auto* array = payloadAs<ArrayValue>(object)) {
        plist_t node = plist_new_array();
        for (id element : array->elements) {
            if (plist_t item = nodeFromObject(element, depth + 1))
                plist_array_append_item(node, item);
        }
        return node;
    }
    if (const auto* data = payloadAs<DataValue>(object)) {
        return plist_new_data(data->bytes.data(), data->bytes.size());
    }
    if (const auto* date = payloadAs<DateValue>(object))
        return plist_new_date(date->seconds, date->microseconds);
    return nullptr;
}

}  // namespace

id objectFromPlistNode(void* node, int depth) {
    return node == nullptr ? nil : objectFromNode(node, depth, false);
}

id parseDictionary(std::string_view bytes, bool mutableResult) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nil;
    // libplist cannot give such a key without stopping the process on an assertion; an XML file
    // with a NUL byte is no well-formed XML either.
    if (mayHoldTextWithNul(bytes)) return nil;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nil;
    id dictionary = autoreleased(newInstance(mutableResult ? "NSMutableDictionary" : "NSDictionary",
                                             std::make_unique<DictionaryValue>()));
    dictionaryValue(dictionary).keepUnread(root.release(), 1);
    return dictionary;
}

id readDictionaryFile(std::string_view devicePath, bool mutableResult) {
    std::optional<std::string> bytes = fileSystem().read(devicePath);
    return bytes ? parseDictionary(*bytes, mutableResult) : nil;
}

std::optional<std::string> serializeDictionary(id dictionary, PlistFormat format) {
    DictionaryValue* value = payloadAs<DictionaryValue>(dictionary);
    if (value == nullptr) return std::nullopt;
    PlistPtr root(nodeFromDictionary(*value, 0));
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::xml) {
        plist_to_xml(root.get(), &bytes, &length);
    } else {
        plist_to_bin(root.get(), &bytes, &length);
    }
    if (bytes == nullptr) return std::nullopt;
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

}  // namespace device
