// contrast: whether a page's text stands out from its background enough to be read, by the
// relative luminance and contrast ratio of WCAG 1.4.3, and the text colour to show instead when it
// does not. Pure, so that every front can use it on the colours the novel asked for.
// Trap: the override is for what is shown only; the novel's colour codes in its state (and so its
// saves) stay as the novel set them.
#pragma once

#include "reader/host.h"

namespace kab::reader {

// The least ratio of normal text against its background (WCAG 1.4.3, level AA).
inline constexpr double kMinimumContrast = 4.5;

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(Rgb colour);
// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 for equal colours, 21 for black on white.
double ContrastRatio(Rgb a, Rgb b);
// text when it reaches kMinimumContrast against background; else black or white, whichever
// stands out more from that background.
Rgb ReadableTextColour(Rgb text, Rgb background);

}  // namespace kab::reader
