// NSURL: made from text that is a well-formed URL, nil otherwise.
#include <cctype>

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "host/ClassBuilder.h"

namespace device {
namespace {

struct UrlValue : Payload {
    std::string text;
};

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Printable ASCII without the characters a URL may not hold unescaped; '%' must start an escape.
bool isWellFormedUrl(const std::string& text) {
    static const std::string_view forbidden = " <>\"{}|\\^`";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f ||
            forbidden.find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return !text.empty();
}

id urlWithString(id, SEL, id string) {
    std::string text = textOf(string);
    if (!isString(string) || !isWellFormedUrl(text)) return nil;
    auto payload = std::make_unique<UrlValue>();
    payload->text = std::move(text);
    return autoreleased(newInstance("NSURL", std::move(payload)));
}

id absoluteString(id self, SEL) {
    return makeString(payloadAs<UrlValue>(self)->text);
}

}  // namespace

void defineUrlClass() {
    host::ClassBuilder("NSURL", "NSObject")
        .classMethod("URLWithString:", host::imp(urlWithString), "@@:@")
        .method("absoluteString", host::imp(absoluteString), "@@:")
        .finish();
}

}  // namespace device
