// midi_worker: renders MIDI files off the page's thread, so that a song's start never stops the
// page (a three-minute song takes over a second to render). One worker serves the page: it loads
// the synthesizer and the soundfont at its first song and keeps them.
import { renderMidi } from './audio.js';

self.onmessage = async ({ data: { id, bytes, base } }) => {
  try {
    const sound = await renderMidi(bytes, base);
    self.postMessage({ id, sampleRate: sound.sampleRate, channels: sound.channels },
      sound.channels.map((c) => c.buffer));
  } catch (e) {
    self.postMessage({ id, error: String(e && e.message || e) });
  }
};
