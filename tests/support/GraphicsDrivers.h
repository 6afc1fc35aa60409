#pragma once

namespace tundrex::testing {

// The OpenGL driver is loaded at run time and unloaded with the display; what it keeps until
// then would be reported as leaks of an unknown module. Kept loaded, the leak checker can name
// it (and the suppressions cover it). Call it before the application goes.
void keepGraphicsDriversLoaded();

} // namespace tundrex::testing
