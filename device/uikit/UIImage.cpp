// UIImage: an image decoded from a PNG file of the device, with its size in points.
#include <optional>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/system/FileSystem.h"
#include "device/uikit/Encodings.h"
#include "device/uikit/PngDecoder.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::uikit {
using namespace host::literals;

namespace {

struct ImageState : Payload {
    explicit ImageState(DecodedImage image) : decoded(std::move(image)) {}
    DecodedImage decoded;
};

// The file is read anew on every call; an absent, unreadable or undecodable file gives nil.
id imageWithContentsOfFile(id self, SEL, id path) {
    const std::string devicePath = textOf(path);
    std::optional<std::string> bytes = fileSystem().read(devicePath);
    if (!bytes) return nil;
    std::optional<DecodedImage> decoded = decodePng(*bytes, devicePath);
    if (!decoded) return nil;
    id image = host::send<id>(host::send<id>(self, "alloc"_sel), "init"_sel);
    attachPayload(image, std::make_unique<ImageState>(std::move(*decoded)));
    return host::send<id>(image, "autorelease"_sel);
}

CGSize imageSize(id self, SEL) {
    const DecodedImage* image = decodedImage(self);
    if (image == nullptr) return CGSize{};
    return CGSize{image->pixelWidth / image->scale, image->pixelHeight / image->scale};
}

}  // namespace

void defineImageClasses() {
    host::ClassBuilder("UIImage", "NSObject")
        .classMethod("imageWithContentsOfFile:", host::imp(imageWithContentsOfFile), "@@:@")
        .method("size", host::imp(imageSize), FERROWICK_CGSIZE "@:")
        .finish();
}

}  // namespace device::uikit

namespace device {

const DecodedImage* decodedImage(id image) {
    auto* state = payloadAs<uikit::ImageState>(image);
    return state == nullptr ? nullptr : &state->decoded;
}

std::string imagePathOf(id image) {
    const DecodedImage* decoded = decodedImage(image);
    return decoded == nullptr ? std::string() : decoded->path;
}

}  // namespace device
