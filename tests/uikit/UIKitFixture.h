// A device with the root, Foundation and UIKit classes, a fresh temporary device root, and a
// target class that records the messages it receives.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "host/ClassBuilder.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"
#include "tools/artwork/Artwork.h"

namespace uikit_test {
using namespace host::literals;

inline constexpr const char* kSpringBoardFolder = "/System/Library/CoreServices/SpringBoard.app";

// A PNG file of one colour (straight, not premultiplied, components 0..1), without a density.
inline std::string solidPng(int width, int height, double red, double green, double blue,
                            double alpha) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// One message that a RecordingTarget received.
struct Received {
    std::string selector;
    id argument;
    long index;  // alertView:clickedButtonAtIndex: only
};

inline std::vector<Received>& received() {
    static std::vector<Received> messages;
    return messages;
}

inline void recordPlain(id, SEL cmd) {
    received().push_back({sel_getName(cmd), nil, 0});
}
inline void recordSender(id, SEL cmd, id sender) {
    received().push_back({sel_getName(cmd), sender, 0});
}
inline void recordAlertClick(id, SEL cmd, id alert, long index) {
    received().push_back({sel_getName(cmd), alert, index});
}

inline void defineClassesOnce() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    device::defineRootClasses();
    device::defineFoundationClasses();
    device::defineUIKitClasses();
    host::ClassBuilder("RecordingTarget", "NSObject")
        .method("ping", host::imp(recordPlain), "v@:")
        .method("pingFrom:", host::imp(recordSender), "v@:@")
        .method("alertView:clickedButtonAtIndex:", host::imp(recordAlertClick), "v@:@q")
        .finish();
}

class UIKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defineClassesOnce();
        char pattern[] = "/tmp/ferrowick-uikit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        device::fileSystem().setRoot(root_);
        received().clear();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Runs `work` as one event of the main run loop, inside its own autorelease pool.
    static void event(const std::function<void()>& work) { device::runLoop().deliver(work); }

    static id newObject(const char* className) {
        return host::send<id>(host::send<id>(objc_getClass(className), "alloc"_sel), "init"_sel);
    }
    static id newView(CGRect frame) {
        return host::send<id>(host::send<id>(objc_getClass("UIView"), "alloc"_sel),
                              "initWithFrame:"_sel, frame);
    }
    // An autoreleased button; call inside an event.
    static id button() {
        return host::send<id>(objc_getClass("UIButton"), "buttonWithType:"_sel, 0L);
    }
    static std::vector<id> subviewsOf(id view) {
        return device::elementsOf(host::send<id>(view, "subviews"_sel));
    }

    // Writes `bytes` at the device path, creating its folders.
    void writeDeviceFile(const std::string& devicePath, const std::string& bytes) const {
        const std::filesystem::path file = root_ / devicePath.substr(1);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static id imageAt(const std::string& devicePath) {
        return host::send<id>(objc_getClass("UIImage"), "imageWithContentsOfFile:"_sel,
                              device::makeString(devicePath));
    }

    // The six button images, as the artwork tool draws them, in SpringBoard's folder.
    void installArtwork() const {
        for (const artwork::ArtworkImage& image : artwork::allImages()) {
            writeDeviceFile(std::string(kSpringBoardFolder) + "/" + image.fileName,
                            artwork::drawImage(image));
        }
    }

    std::filesystem::path root_;
};

}  // namespace uikit_test
