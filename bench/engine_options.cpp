// Prints the options Tundrex starts its engine with (its own, then TUNDREX_MPV_OPTIONS's), one
// NAME=VALUE a line, so that the comparison gives mpv and the engine's floor the same ones.
#include "platform/mpv/MpvOptions.h"

#include <cstdio>

int main() {
    for (const auto& [name, value] :
         tundrex::engineOptions(qEnvironmentVariable("TUNDREX_MPV_OPTIONS"), {}))
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    return 0;
}
