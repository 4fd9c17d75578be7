#pragma once

namespace platform::vcl {

// The windows name the fonts of the desktop they were designed on ("MS Sans Serif", "Arial",
// "Times New Roman", "Courier New"); map them to metric-compatible families where the machine has
// them, so that captions fit the designed control sizes. Call once after the application object.
void installFontSubstitutes();

} // namespace platform::vcl
