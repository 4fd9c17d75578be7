#pragma once

namespace platform::vcl {

// The windows name desktop fonts that Linux machines seldom have ("MS Sans Serif", "Arial",
// "Times New Roman", "Courier New"); map them to metric-compatible families where the machine has
// them, so that captions fit the controls' fixed sizes. Call once after the application object.
void installFontSubstitutes();

} // namespace platform::vcl
