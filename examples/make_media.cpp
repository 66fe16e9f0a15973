// kab-make-media: writes the sound, music and picture that the sample novel plays and shows
// (chime.wav, theme.mid, picture.bmp) into a directory. The media are drawn and composed here,
// so the repository carries no binary files; the output is the same bytes on every run.
// Trap: all three formats are little-endian except MIDI, whose chunk lengths and tempo are big-endian.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Buffer = std::vector<uint8_t>;

void PutLe16(Buffer& b, uint32_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t((v >> 8) & 0xFF));
}
void PutLe32(Buffer& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
void PutBe16(Buffer& b, uint32_t v) {
  b.push_back(uint8_t((v >> 8) & 0xFF));
  b.push_back(uint8_t(v & 0xFF));
}
void PutBe32(Buffer& b, uint32_t v) {
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xFFFF);
}
void PutText(Buffer& b, const char* text) {
  b.insert(b.end(), text, text + std::strlen(text));
}

// ---- chime.wav: PCM, 16-bit, mono, 22050 Hz ----

constexpr uint32_t kSampleRate = 22050;
constexpr double kChimeSeconds = 0.8;

// A struck bell: a few inharmonic partials, the higher ones dying away faster, with a short
// attack so the start does not click.
Buffer MakeChime() {
  struct Partial { double ratio, amplitude, decay; };
  constexpr Partial kPartials[] = {
      {1.00, 1.00, 3.5}, {2.00, 0.55, 5.0}, {2.76, 0.40, 6.5}, {5.40, 0.22, 9.0}, {8.93, 0.10, 13.0}};
  constexpr double kFundamental = 659.25;  // E5
  const auto count = uint32_t(kSampleRate * kChimeSeconds);

  std::vector<double> wave(count);
  double peak = 0;
  for (uint32_t i = 0; i < count; ++i) {
    double t = double(i) / kSampleRate;
    double v = 0;
    for (const Partial& p : kPartials)
      v += p.amplitude * std::exp(-p.decay * t) * std::sin(2 * std::numbers::pi * kFundamental * p.ratio * t);
    v *= std::min(1.0, t / 0.004);
    wave[i] = v;
    peak = std::max(peak, std::fabs(v));
  }

  Buffer data;
  data.reserve(count * 2);
  const double scale = peak > 0 ? 0.7 * 32767 / peak : 0;
  for (double v : wave) {
    auto s = int16_t(std::lround(v * scale));
    PutLe16(data, uint16_t(s));
  }

  Buffer b;
  PutText(b, "RIFF");
  PutLe32(b, uint32_t(4 + 8 + 16 + 8 + data.size()));
  PutText(b, "WAVE");
  PutText(b, "fmt ");
  PutLe32(b, 16);
  PutLe16(b, 1);  // PCM
  PutLe16(b, 1);  // mono
  PutLe32(b, kSampleRate);
  PutLe32(b, kSampleRate * 2);  // bytes per second
  PutLe16(b, 2);                // bytes per sample frame
  PutLe16(b, 16);               // bits per sample
  PutText(b, "data");
  PutLe32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// ---- theme.mid: Standard MIDI File, format 0, one track ----

constexpr uint32_t kTicksPerQuarter = 480;

struct MidiEvent {
  uint32_t tick;
  int order;  // at the same tick: set-up first, then note-offs, then note-ons
  Buffer bytes;
};

void PutVarLength(Buffer& b, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) b.push_back(uint8_t(groups[--n] | 0x80));
  b.push_back(groups[0]);
}

struct Note { uint8_t pitch; uint32_t beats; };  // pitch 0 is a rest

// Adds the notes one after another on a channel, each sounding a little shorter than its length
// so that repeated pitches are heard as separate notes.
void AddVoice(std::vector<MidiEvent>& events, uint8_t channel, uint8_t velocity, const std::vector<Note>& notes) {
  uint32_t tick = 0;
  for (const Note& n : notes) {
    uint32_t length = n.beats * kTicksPerQuarter;
    if (n.pitch != 0) {
      events.push_back({tick, 2, {uint8_t(0x90 | channel), n.pitch, velocity}});
      events.push_back({tick + length - kTicksPerQuarter / 16, 1, {uint8_t(0x80 | channel), n.pitch, 0x40}});
    }
    tick += length;
  }
}

// Eight bars in 4/4, C major: a music-box tune over a slow string line.
Buffer MakeTheme() {
  const std::vector<Note> melody = {
      {72, 1}, {76, 1}, {79, 2},           // C E G
      {81, 1}, {79, 1}, {76, 2},           // A G E
      {77, 1}, {76, 1}, {74, 1}, {72, 1},  // F E D C
      {74, 3}, {0, 1},                     // D
      {72, 1}, {76, 1}, {79, 2},           // C E G
      {84, 1}, {83, 1}, {81, 2},           // C B A
      {79, 1}, {76, 1}, {74, 1}, {76, 1},  // G E D E
      {72, 4},                             // C
  };
  const std::vector<Note> bass = {
      {48, 4}, {53, 4}, {53, 4}, {55, 4}, {48, 4}, {45, 4}, {55, 4}, {48, 4},
  };

  std::vector<MidiEvent> events;
  Buffer name;
  PutText(name, "Bell on the hill");
  Buffer meta = {0xFF, 0x03, uint8_t(name.size())};
  meta.insert(meta.end(), name.begin(), name.end());
  events.push_back({0, 0, meta});
  events.push_back({0, 0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}});  // 600000 us a quarter: 100 bpm
  events.push_back({0, 0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}});  // 4/4
  events.push_back({0, 0, {0xC0, 10}});  // channel 1: music box
  events.push_back({0, 0, {0xC1, 48}});  // channel 2: string ensemble
  events.push_back({0, 0, {0xB1, 7, 70}});  // strings a little quieter
  AddVoice(events, 0, 96, melody);
  AddVoice(events, 1, 64, bass);
  std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  Buffer track;
  uint32_t now = 0;
  for (const MidiEvent& e : events) {
    PutVarLength(track, e.tick - now);
    now = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  PutVarLength(track, kTicksPerQuarter);  // let the last chord ring for a beat
  track.insert(track.end(), {0xFF, 0x2F, 0x00});

  Buffer b;
  PutText(b, "MThd");
  PutBe32(b, 6);
  PutBe16(b, 0);  // format 0
  PutBe16(b, 1);  // one track
  PutBe16(b, kTicksPerQuarter);
  PutText(b, "MTrk");
  PutBe32(b, uint32_t(track.size()));
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// ---- picture.bmp: 24-bit, uncompressed, bottom-up rows ----

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Rgb { double r, g, b; };

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double BackHill(int x) { return 78 + 10 * std::sin(x * 0.035 + 0.4); }
double FrontHill(int x) { return 96 + 8 * std::cos(x * 0.05 + 1.0); }

// The scene of the novel: a summer sky, the sun, two hills and the old bell on the far one.
Rgb PixelAt(int x, int y) {
  const Rgb sky_top{60, 120, 215}, sky_low{205, 228, 250};
  Rgb c = Mix(sky_top, sky_low, y / 85.0);

  const double sun_x = 122, sun_y = 28, sun_r = 13;
  double d = std::hypot(x - sun_x, y - sun_y);
  if (d <= sun_r)
    c = {255, 222, 90};
  else if (d <= sun_r + 6)
    c = Mix({255, 240, 170}, c, (d - sun_r) / 6);

  const int post_x = 50;
  const double top = BackHill(post_x);
  const bool post = x >= post_x - 1 && x <= post_x + 1 && y >= top - 18 && y < top;
  const bool beam = x >= post_x - 7 && x <= post_x + 7 && y >= top - 20 && y < top - 17;
  if (post || beam) c = {95, 65, 40};
  if (std::hypot(x - post_x, y - (top - 13)) <= 3.2) c = {215, 170, 40};

  if (y >= BackHill(x)) c = Mix({110, 175, 90}, {80, 145, 65}, (y - BackHill(x)) / 30);
  if (y >= FrontHill(x)) c = Mix({70, 140, 55}, {40, 100, 35}, (y - FrontHill(x)) / 25);
  return c;
}

Buffer MakePicture() {
  constexpr uint32_t kRowBytes = (kWidth * 3 + 3) / 4 * 4;
  constexpr uint32_t kImageBytes = kRowBytes * kHeight;
  constexpr uint32_t kHeaderBytes = 14 + 40;

  Buffer b;
  PutText(b, "BM");
  PutLe32(b, kHeaderBytes + kImageBytes);
  PutLe32(b, 0);
  PutLe32(b, kHeaderBytes);
  PutLe32(b, 40);
  PutLe32(b, kWidth);
  PutLe32(b, kHeight);
  PutLe16(b, 1);   // planes
  PutLe16(b, 24);  // bits per pixel
  PutLe32(b, 0);   // no compression
  PutLe32(b, kImageBytes);
  PutLe32(b, 2835);  // 72 dpi
  PutLe32(b, 2835);
  PutLe32(b, 0);
  PutLe32(b, 0);
  auto channel = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb c = PixelAt(x, y);
      b.push_back(channel(c.b));
      b.push_back(channel(c.g));
      b.push_back(channel(c.r));
    }
    for (uint32_t pad = kWidth * 3; pad < kRowBytes; ++pad) b.push_back(0);
  }
  return b;
}

bool WriteBuffer(const fs::path& path, const Buffer& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  if (out) out.close();
  if (!out) {
    std::fprintf(stderr, "kab-make-media: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kab-make-media DIRECTORY\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kab-make-media: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = WriteBuffer(dir / "chime.wav", MakeChime());
  ok = WriteBuffer(dir / "theme.mid", MakeTheme()) && ok;
  ok = WriteBuffer(dir / "picture.bmp", MakePicture()) && ok;
  return ok ? 0 : 1;
}
