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
}

std::string preferencesStorePath(std::string_view domain) {
    return std::string(kUserPreferencesFolder) + "/" + std::string(domain) + ".plist";
}

}  // namespace device
