#pragma once

namespace tundrex {

// The layout rule of the main window, in twips, in single precision as the window keeps it.

// Moves the tracer below a part of height fCtlHeight: bottom edge - 15 + 120, then up to the
// next multiple of 120 of its value rounded half to even; a fraction survives the step.
void UpdateWindowLayout_IncreaseTracerY(float& fYStart, float fCtlHeight);

struct LayoutParts {
    bool playerControl = true; // View > Real Player Control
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
LayoutPlaces ComputeWindowLayout(const LayoutParts& parts);

// The window's new outer height: its frame (outer - client, in single precision) plus the
// new client height.
float NewOuterHeight(float outerHeight, float clientHeight, float newClientHeight);

// Rounds to the nearest integer, a half to the even neighbour.
double RoundHalfToEven(double value);

} // namespace tundrex
