// sound_font: which General MIDI soundfont MIDI is played with, found without SDL, so that a program
// that only ships the soundfont (kabpublish) chooses the one the reader would play with.
#pragma once

#include <string>

namespace kab::reader {

// The soundfont for MIDI: the setting KAB_SOUNDFONT when given and not empty (a path, or several
// separated by ";"), else the first existing of the soundfonts that Debian's packages install;
// empty when there is none.
std::string ChooseSoundFont(const char* setting);

}  // namespace kab::reader
