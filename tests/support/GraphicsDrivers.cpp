/*
 * Finds the loaded libraries whose path contains "/dri/" and pins each one, so that a later
 * dlclose does not unload it.
 */
#include "tests/support/GraphicsDrivers.h"

#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace tundrex::testing {

void keepGraphicsDriversLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos)
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD loads nothing new: it reopens a library already present, here to add
    // RTLD_NODELETE to it.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace tundrex::testing
