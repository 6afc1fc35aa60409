#pragma once

namespace tundrex {

// The layout rule of the main window, in twips, in single precision as the window keeps it.

// Moves the tracer (the top of the next part) below a part of height partHeight that starts at
// it: bottom edge - 15 + 120, then up to the next multiple of 120 of its value rounded half to
// even; a fraction survives the step.
void moveTracerBelow(float& tracer, float partHeight);

struct LayoutParts {
    bool playerControl = true; // View > Player Control
    bool buttons = true;       // View > Buttons
    bool statusBar = true;     // View > Status Bar
    float playerHeight = 1500;
    float buttonsHeight = 495;
    float statusBarHeight = 375;
};

struct LayoutPlaces {
    float playerTop = 0;  // meaningful only when the player control is shown
    float buttonsTop = 0; // meaningful only when the buttons are shown
    float clientHeight = 0;
};

// The visible parts stacked from 120 down; the client height is the tracer after the last
// part, less the gap below it when the status bar ends the stack.
LayoutPlaces computeWindowLayout(const LayoutParts& parts);

// Rounds to the nearest integer, a half to the even neighbour.
double roundHalfToEven(double value);

} // namespace tundrex
