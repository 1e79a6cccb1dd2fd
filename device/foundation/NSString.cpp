// NSString: immutable UTF-8 text.
#include <cctype>
#include <cstdlib>
#include <functional>

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
namespace {

const std::string& text(id self) {
    return payloadAs<StringValue>(self)->text;
}

id newString(std::string value) {
    auto payload = std::make_unique<StringValue>();
    payload->text = std::move(value);
    return newInstance("NSString", std::move(payload));
}

id stringWithUTF8String(id, SEL, const char* bytes) {
    return bytes == nullptr ? nil : autoreleased(newString(bytes));
}
id stringWithString(id, SEL, id other) {
    return autoreleased(newString(textOf(other)));
}
const char* utf8String(id self, SEL) {
    return text(self).c_str();
}
unsigned long length(id self, SEL) {
    return text(self).size();
}
// Every keep decision compares texts: the same object, or two texts of this Foundation, are
// answered at once; anything else is no string and answers NO.
BOOL isEqualToString(id self, SEL, id other) {
    if (other == self) return YES;
    const StringValue* theirs = payloadAs<StringValue>(other);
    return theirs != nullptr && theirs->text == text(self);
}
unsigned long hash(id self, SEL) {
    return std::hash<std::string>{}(text(self));
}
id description(id self, SEL) {
    return self;
}

// As the platform reads text as a boolean: leading white space, an optional sign and zeros,
// then Y, y, T, t or a digit 1-9 gives YES.
BOOL boolValue(id self, SEL) {
    const std::string& s = text(self);
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return NO;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
double doubleValue(id self, SEL) {
    return std::strtod(text(self).c_str(), nullptr);
}
float floatValue(id self, SEL) {
    return static_cast<float>(doubleValue(self, nullptr));
}
int intValue(id self, SEL) {
    return static_cast<int>(std::strtol(text(self).c_str(), nullptr, 10));
}
BOOL hasPrefix(id self, SEL, id prefix) {
    return text(self).starts_with(textOf(prefix));
}

}  // namespace

void defineStringClass() {
    host::ClassBuilder("NSString", "NSObject")
        .classMethod("stringWithUTF8String:", host::imp(stringWithUTF8String), "@@:r*")
        .classMethod("stringWithString:", host::imp(stringWithString), "@@:@")
        .method("UTF8String", host::imp(utf8String), "r*@:")
        .method("length", host::imp(length), "Q@:")
        .method("isEqualToString:", host::imp(isEqualToString), "c@:@")
        .method("isEqual:", host::imp(isEqualToString), "c@:@")
        .method("hash", host::imp(hash), "Q@:")
        .method("copy", host::imp(retainSelf), "@@:")
        .method("description", host::imp(description), "@@:")
        .method("boolValue", host::imp(boolValue), "c@:")
        .method("floatValue", host::imp(floatValue), "f@:")
        .method("doubleValue", host::imp(doubleValue), "d@:")
        .method("intValue", host::imp(intValue), "i@:")
        .method("hasPrefix:", host::imp(hasPrefix), "c@:@")
        .finish();
}

id makeString(std::string_view value) {
    return autoreleased(newString(std::string(value)));
}

bool isString(id object) {
    return payloadAs<StringValue>(object) != nullptr;
}

const std::string& textRefOf(id string) {
    static const std::string none;
    const StringValue* value = payloadAs<StringValue>(string);
    return value ? value->text : none;
}

std::string textOf(id string) {
    return textRefOf(string);
}

}  // namespace device
