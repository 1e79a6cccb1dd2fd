#include "device/machine/LoadedImages.h"

#include <cstdio>
#include <deque>

#include "device/machine/Imports.h"
#include "device/system/SpringBoardCrash.h"

namespace device::machine {

namespace {

// Mapped for the life of the process, as dyld never unloads an image with Objective-C classes.
std::deque<LoadedImage>& images() {
    static std::deque<LoadedImage> loaded;
    return loaded;
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Ferrowick.dylib`_killAppsFromDisplayItems + 0x24", from the file's own symbol table.
std::string describe(Address pc) {
    const LoadedImage* image = imageHolding(pc);
    if (image == nullptr) return {};
    const std::uint64_t unslid = pc - image->slide;
    std::string place = fileName(image->path) + "`";
    auto after = image->symbols.upper_bound(unslid);
    if (after == image->symbols.begin()) return place + "(no symbol)";
    --after;
    char offset[32];
    std::snprintf(offset, sizeof offset, " + 0x%llx",
                  static_cast<unsigned long long>(unslid - after->first));
    return place + after->second + offset;
}

Address bindLazy(Address imagePrivate, std::uint32_t lazyOffset) {
    const LoadedImage* image = imageHolding(imagePrivate);
    if (image == nullptr) throw SpringBoardCrash("dyld_stub_binder: no image holds its caller");
    auto binding = image->lazyBindings.find(lazyOffset);
    auto failure = image->lazyFailures.find(lazyOffset);
    if (failure != image->lazyFailures.end())
        throw SpringBoardCrash("dyld: lazy symbol binding failed: " + failure->second,
                               CrashSignal::Abort);
    auto target = image->lazyTargets.find(lazyOffset);
    if (binding == image->lazyBindings.end() || target == image->lazyTargets.end())
        throw SpringBoardCrash("dyld_stub_binder: no lazy binding at that offset");
    Cpu::shared().writeWord(binding->second.address + image->slide, target->second);
    return target->second;
}

}  // namespace

LoadedImage& addLoadedImage(LoadedImage image) {
    if (images().empty()) {
        Cpu::shared().addSymbolizer(describe);
        setLazyBinder(bindLazy);
    }
    images().push_back(std::move(image));
    return images().back();
}

const LoadedImage* imageHolding(Address address) {
    for (const LoadedImage& image : images()) {
        if (address >= image.begin && address < image.end) return &image;
    }
    return nullptr;
}

const LoadedImage* imageAt(std::string_view devicePath) {
    for (const LoadedImage& image : images()) {
        if (image.path == devicePath) return &image;
    }
    return nullptr;
}

}  // namespace device::machine
