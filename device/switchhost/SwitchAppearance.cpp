#include "device/switchhost/SwitchAppearance.h"

#include "device/foundation/Foundation.h"
#include "device/profile/Profile.h"
#include "host/Message.h"

namespace device::switchhost {
using namespace host::literals;

namespace {

id switchBundle(id dataSource, id identifier) {
    if (host::responds(dataSource, "bundleForSwitchIdentifier:"_sel)) {
        return host::send<id>(dataSource, "bundleForSwitchIdentifier:"_sel, identifier);
    }
    return host::send<id>(objc_getClass("NSBundle"), "bundleForClass:"_sel,
                          object_getClass(dataSource));
}

std::optional<std::string> titleOf(id dataSource, id identifier, id bundle) {
    id title = host::responds(dataSource, "titleForSwitchIdentifier:"_sel)
                   ? host::send<id>(dataSource, "titleForSwitchIdentifier:"_sel, identifier)
                   : host::send<id>(bundle, "objectForInfoDictionaryKey:"_sel,
                                    makeString("CFBundleDisplayName"));
    if (!isString(title) || textOf(title).empty()) return std::nullopt;
    return textOf(title);
}

// The glyph at the screen's scale ("glyph@2x.png" on a 2x screen), else the plain "glyph.png";
// a file that does not decode as an image is passed over.
std::optional<std::string> glyphOf(id bundle) {
    const std::string scaled = "glyph@" + std::to_string(int(screenScale(profile()))) + "x";
    for (const std::string& name : {scaled, std::string("glyph")}) {
        id path = host::send<id>(bundle, "pathForResource:ofType:"_sel, makeString(name),
                                 makeString("png"));
        if (path == nil) continue;
        if (host::send<id>(objc_getClass("UIImage"), "imageWithContentsOfFile:"_sel, path) != nil) {
            return textOf(path);
        }
    }
    return std::nullopt;
}

}  // namespace

SwitchAppearance appearanceOf(id dataSource, const std::string& identifier) {
    id name = makeString(identifier);
    id bundle = switchBundle(dataSource, name);
    return {titleOf(dataSource, name, bundle), glyphOf(bundle)};
}

}  // namespace device::switchhost
