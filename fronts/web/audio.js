// audio: Player1 in the browser. WAV files are decoded here (PCM, IEEE float, A-law and µ-law, and
// the era's IMA and Microsoft ADPCM, which browsers do not all decode themselves); MIDI files are
// rendered whole, in a worker (midi_worker.js) so that the page never stops for them, by
// spessasynth_core with the General MIDI soundfont shipped beside the page, loaded at the first
// MIDI file so that a novel without music never fetches it; anything else goes to the browser's
// own decoder. A play's end is reported to the reader (onEnd) as the desktop's player does: once
// per play with notification on, "successful" at the end, "aborted" when closed first.

export const PlayResult = { successful: 0, aborted: 1, failure: 2 };

function readWavChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (o) => String.fromCharCode(bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]);
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('not a WAV file');
  let fmt = null, data = null;
  for (let o = 12; o + 8 <= bytes.length;) {
    const size = view.getUint32(o + 4, true);
    const body = bytes.subarray(o + 8, Math.min(bytes.length, o + 8 + size));
    if (tag(o) === 'fmt ') fmt = new DataView(body.buffer, body.byteOffset, body.byteLength);
    if (tag(o) === 'data') data = body;
    o += 8 + size + (size & 1);
  }
  if (!fmt || !data || fmt.byteLength < 16) throw new Error('a WAV file without format or data');
  return { fmt, data };
}

const kImaSteps = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66,
  73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
  658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
  4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
  20350, 22385, 24623, 27086, 29794, 32767];
const kImaIndex = [-1, -1, -1, -1, 2, 4, 6, 8];
const clamp16 = (v) => Math.max(-32768, Math.min(32767, v));

function decodeIma(data, channels, blockAlign, out) {
  const perBlock = (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
  let n = 0;
  for (let b = 0; b + blockAlign <= data.length; b += blockAlign) {
    const pred = [], index = [];
    for (let c = 0; c < channels; c++) {
      pred[c] = (data[b + 4 * c] | data[b + 4 * c + 1] << 8) << 16 >> 16;
      index[c] = Math.min(88, data[b + 4 * c + 2]);
      out[c][n] = pred[c] / 32768;
    }
    // After the headers, 4 bytes (8 samples) of each channel in turn.
    let o = b + 4 * channels;
    for (let s = 1; s < perBlock; s += 8) {
      for (let c = 0; c < channels; c++) {
        for (let k = 0; k < 8; k++) {
          const byte = data[o + (k >> 1)];
          const nibble = k & 1 ? byte >> 4 : byte & 15;
          const step = kImaSteps[index[c]];
          let diff = step >> 3;
          if (nibble & 1) diff += step >> 2;
          if (nibble & 2) diff += step >> 1;
          if (nibble & 4) diff += step;
          pred[c] = clamp16(pred[c] + (nibble & 8 ? -diff : diff));
          index[c] = Math.max(0, Math.min(88, index[c] + kImaIndex[nibble & 7]));
          if (n + s + k < out[c].length) out[c][n + s + k] = pred[c] / 32768;
        }
        o += 4;
      }
    }
    n += perBlock;
  }
}

const kMsAdapt = [230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230];
const kMsCoef = [[256, 0], [512, -256], [0, 0], [192, 64], [240, 0], [460, -208], [392, -232]];

function decodeMs(data, channels, blockAlign, out) {
  const perBlock = (blockAlign - 7 * channels) * 2 / channels + 2;
  let n = 0;
  for (let b = 0; b + blockAlign <= data.length; b += blockAlign) {
    const v = new DataView(data.buffer, data.byteOffset + b, blockAlign);
    const coef = [], delta = [], s1 = [], s2 = [];
    for (let c = 0; c < channels; c++) {
      coef[c] = kMsCoef[Math.min(6, v.getUint8(c))];
      delta[c] = v.getInt16(channels + 2 * c, true);
      s1[c] = v.getInt16(3 * channels + 2 * c, true);
      s2[c] = v.getInt16(5 * channels + 2 * c, true);
      out[c][n] = s2[c] / 32768;
      out[c][n + 1] = s1[c] / 32768;
    }
    // Nibbles high first; in stereo they alternate left and right.
    let j = 0;
    for (let o = 7 * channels; o < blockAlign; o++) {
      const byte = v.getUint8(o);
      for (const nibble of [byte >> 4, byte & 15]) {
        const c = j % channels, i = 2 + Math.floor(j / channels);
        const signed = nibble & 8 ? nibble - 16 : nibble;
        const predicted = (s1[c] * coef[c][0] + s2[c] * coef[c][1]) >> 8;
        const sample = clamp16(predicted + signed * delta[c]);
        s2[c] = s1[c];
        s1[c] = sample;
        delta[c] = Math.max(16, (kMsAdapt[nibble] * delta[c]) >> 8);
        if (n + i < out[c].length) out[c][n + i] = sample / 32768;
        j++;
      }
    }
    n += perBlock;
  }
}

// G.711's companded bytes as 16-bit samples: A-law (format 6) and µ-law (format 7).
export function alaw(byte) {
  const a = byte ^ 0x55, exponent = (a >> 4) & 7, mantissa = a & 15;
  const magnitude = exponent === 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return a & 0x80 ? magnitude : -magnitude;
}
export function mulaw(byte) {
  const u = ~byte & 0xFF, exponent = (u >> 4) & 7, mantissa = u & 15;
  const magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return u & 0x80 ? -magnitude : magnitude;
}

// A WAV file as Float32 channels; throws for what is not a WAV file this player knows.
export function decodeWav(bytes) {
  const { fmt, data } = readWavChunks(bytes);
  const format = fmt.getUint16(0, true), channels = fmt.getUint16(2, true);
  const sampleRate = fmt.getUint32(4, true), blockAlign = fmt.getUint16(12, true);
  const bits = fmt.getUint16(14, true);
  if (channels < 1 || channels > 8 || sampleRate < 1000 || sampleRate > 384000 || blockAlign < 1)
    throw new Error('a WAV file with an impossible format');
  let frames;
  if (format === 0x11) frames = Math.floor(data.length / blockAlign) * ((blockAlign - 4 * channels) * 2 / channels + 1);
  else if (format === 2) frames = Math.floor(data.length / blockAlign) * ((blockAlign - 7 * channels) * 2 / channels + 2);
  else frames = Math.floor(data.length / blockAlign);
  const out = Array.from({ length: channels }, () => new Float32Array(Math.max(1, frames)));
  if (format === 0x11) decodeIma(data, channels, blockAlign, out);
  else if (format === 2) decodeMs(data, channels, blockAlign, out);
  else if (format === 6 || format === 7 || (format === 0xFFFE && fmt.byteLength >= 26 && [6, 7].includes(fmt.getUint16(24, true)))) {
    const decode = (format === 0xFFFE ? fmt.getUint16(24, true) : format) === 6 ? alaw : mulaw;
    for (let f = 0; f < frames; f++) for (let c = 0; c < channels; c++) out[c][f] = decode(data[f * blockAlign + c]) / 32768;
  } else if (format === 1 || format === 3 || format === 0xFFFE) {
    const v = new DataView(data.buffer, data.byteOffset, data.byteLength);
    const width = bits / 8;
    const float = format === 3 || (format === 0xFFFE && bits === 32 && fmt.byteLength >= 26 && fmt.getUint16(24, true) === 3);
    for (let f = 0; f < frames; f++) {
      for (let c = 0; c < channels; c++) {
        const o = f * blockAlign + c * width;
        let s;
        if (float) s = v.getFloat32(o, true);
        else if (bits === 8) s = (v.getUint8(o) - 128) / 128;
        else if (bits === 16) s = v.getInt16(o, true) / 32768;
        else if (bits === 24) s = ((v.getUint8(o) | v.getUint8(o + 1) << 8 | v.getInt8(o + 2) << 16)) / 8388608;
        else if (bits === 32) s = v.getInt32(o, true) / 2147483648;
        else throw new Error('a WAV file of ' + bits + ' bits');
        out[c][f] = s;
      }
    }
  } else {
    throw new Error('a WAV file of format ' + format);
  }
  return { sampleRate, channels: out };
}

let synthParts = null;
async function loadSynth(base) {
  if (!synthParts) {
    synthParts = (async () => {
      const lib = await import(new URL('vendor/spessasynth_core/index.js', base).href);
      const response = await fetch(new URL('soundfont.sf2', base));
      if (!response.ok) throw new Error('the soundfont is missing');
      const bank = lib.SoundBankLoader.fromArrayBuffer(await response.arrayBuffer());
      return { lib, bank };
    })();
  }
  return synthParts;
}

// A MIDI file rendered whole, with a short tail for the last notes' release.
export async function renderMidi(bytes, base, sampleRate = 44100) {
  base = new URL(base);
  const { lib, bank } = await loadSynth(base);
  const midi = lib.BasicMIDI.fromArrayBuffer(bytes.slice().buffer);
  const synth = new lib.SpessaSynthProcessor(sampleRate, { eventsEnabled: false });
  synth.soundBankManager.addSoundBank(bank, 'main');
  await synth.processorInitialized;
  const seq = new lib.SpessaSynthSequencer(synth);
  seq.loopCount = 0;
  seq.loadNewSongList([midi]);
  seq.play();
  const count = Math.ceil(sampleRate * (midi.duration + 0.5));
  const left = new Float32Array(count), right = new Float32Array(count);
  for (let done = 0; done < count;) {
    seq.processTick();
    const n = Math.min(128, count - done);
    synth.process(left, right, done, n);
    done += n;
  }
  return { sampleRate, channels: [left, right] };
}

// MIDI rendered in midi_worker.js; on the page's thread only where no worker can start.
let worker = null;
const rendering = new Map();
let lastId = 0;
function renderMidiOffThread(bytes, base) {
  if (!worker) {
    try {
      worker = new Worker(new URL('midi_worker.js', import.meta.url), { type: 'module' });
    } catch {
      return renderMidi(bytes, base);
    }
    worker.onmessage = ({ data }) => {
      const r = rendering.get(data.id);
      rendering.delete(data.id);
      if (data.error) r.reject(new Error(data.error)); else r.resolve({ sampleRate: data.sampleRate, channels: data.channels });
    };
    worker.onerror = (e) => {
      for (const r of rendering.values()) r.reject(new Error(e.message || 'the MIDI worker failed'));
      rendering.clear();
      worker = null;
    };
  }
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    rendering.set(id, { resolve, reject });
    worker.postMessage({ id, bytes: bytes.slice(), base: String(base) });
  });
}

// The whole file as channels, by its kind.
export async function decodeSound(bytes, name, base, context) {
  const upper = name.toUpperCase();
  if (upper.endsWith('.WAV')) return decodeWav(bytes);
  if (upper.endsWith('.MID') || upper.endsWith('.MIDI')) {
    return typeof Worker === 'undefined' ? renderMidi(bytes, base) : renderMidiOffThread(bytes, base);
  }
  const buffer = await context.decodeAudioData(bytes.slice().buffer);
  return { sampleRate: buffer.sampleRate, channels: Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c)) };
}

export class Player {
  constructor(base, onEnd) {
    this.base = base;
    this.onEnd = onEnd;
    this.context = null;
    this.file = null;
    this.decoded = null;
    this.source = null;
    this.notify = false;
    this.generation = 0;
    this.plays = [];  // the files played, in order, for the tests and the status line
  }

  ensureContext() {
    if (!this.context) this.context = new AudioContext();
    if (this.context.state === 'suspended') this.context.resume().catch(() => {});
    return this.context;
  }

  open(name, bytes) {
    this.close();
    this.file = { name, bytes };
    this.decoded = null;
  }

  setNotify(on) { this.notify = on; }

  play() {
    if (!this.file) return;
    this.stopSource(false);
    const generation = ++this.generation;
    const notify = this.notify;
    const file = this.file;
    this.plays.push(file.name);
    const context = this.ensureContext();
    if (!this.decoded) this.decoded = decodeSound(file.bytes, file.name, this.base, context);
    this.decoded.then((sound) => {
      if (generation !== this.generation) return;
      const buffer = context.createBuffer(sound.channels.length, sound.channels[0].length, sound.sampleRate);
      sound.channels.forEach((data, c) => buffer.copyToChannel(data, c));
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = () => {
        if (this.source !== source) return;
        this.source = null;
        this.pending = null;
        if (notify && generation === this.generation) this.onEnd(PlayResult.successful);
      };
      this.source = source;
      this.sourceNotify = notify;
      source.start();
    }, () => {
      if (generation === this.generation && notify) this.onEnd(PlayResult.failure);
    });
    this.pending = { generation, notify };
  }

  // Ends the play at once as if the file had reached its end (the tests' "musicend").
  endPlay() {
    if (this.source) this.source.stop();
  }

  stopSource(report) {
    const wasPlaying = this.pending && this.pending.generation === this.generation;
    const notify = wasPlaying && this.pending.notify;
    this.pending = null;
    ++this.generation;
    if (this.source) {
      const source = this.source;
      this.source = null;
      source.onended = null;
      source.stop();
    }
    if (report && notify) this.onEnd(PlayResult.aborted);
  }

  close() {
    this.stopSource(true);
    this.file = null;
    this.decoded = null;
  }
}
