/*
 * Weighs each colour's linear channels into one luminance, compares two luminances as a ratio, and
 * keeps or replaces the text colour by it.
 */
#include "reader/contrast.h"

#include <algorithm>
#include <cmath>

namespace kab::reader {

namespace {

// sRGB's transfer function undone: a channel of 0..255 as linear light.
double Linear(uint8_t channel) {
  const double c = channel / 255.0;
  // Channels 0 to 10 take the straight segment.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(Rgb colour) {
  return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // Argument order does not matter; 0.05 keeps black from dividing by zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb ReadableTextColour(Rgb text, Rgb background) {
  if (ContrastRatio(text, background) >= kMinimumContrast) return text;
  constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
  // On grey 128 black gives about 5.3, white 3.9: black wins.
  return ContrastRatio(kBlack, background) >= ContrastRatio(kWhite, background) ? kBlack : kWhite;
}

}  // namespace kab::reader
