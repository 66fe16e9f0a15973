// midi_length: how long a Standard MIDI File plays, from its header's division, its tempo changes
// and the End of Track of its longest track.
// Trap: FluidSynth reports the end of a MIDI file only once no voice of it sounds and then another
// two seconds have passed, seconds after the file's own end: the player ends a MIDI play at the
// time found here instead.
#pragma once

#include <optional>
#include <string_view>

namespace kab::reader {

// Seconds from the start of the file's first event to its last End of Track (the end of a track's
// chunk when it has none), with the tempo changes of every track; 120 beats a minute until the
// first. nullopt for what is no Standard MIDI File or cannot be read to the end of its tracks.
std::optional<double> MidiFileSeconds(std::string_view file);

}  // namespace kab::reader
