#include "device/foundation/Foundation.h"

#include "device/foundation/Values.h"

namespace device {

void defineFoundationClasses() {
    defineStringClass();
    defineNumberClass();
    defineValueClasses();
    defineCollectionClasses();
    defineUrlClass();
    defineUserDefaultsClass();
    defineFileManagerClass();
    defineBundleClass();
}

std::optional<PlainValue> plainValueOf(id object) {
    if (isString(object)) return textOf(object);
    const auto* number = payloadAs<NumberValue>(object);
    if (number == nullptr) return std::nullopt;
    switch (number->kind) {
        case NumberValue::Kind::boolean:
            return number->integer != 0;
        case NumberValue::Kind::integer:
            return number->integer;
        case NumberValue::Kind::real:
            return number->real;
    }
    return std::nullopt;
}

std::string preferencesStorePath(std::string_view domain) {
    return std::string(kUserPreferencesFolder) + "/" + std::string(domain) + ".plist";
}

}  // namespace device
