// voice: self-voicing, the page read aloud and then its choices, through a small SpeechEngine that
// the Qt one (QTextToSpeech) and the tests' fake implement. Voice decides what is said and when;
// the engine only speaks.
// Trap: QTextToSpeech loads its plugin, may start a speech server and lists every voice (seconds
// with speech-dispatcher), so the engine is made the first time the voice is turned on, never at
// start-up, and on a thread of its own; whether it can speak is then known only later, and a
// machine without any engine must be told about rather than left silent.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "formats/bytes.h"

namespace kab::reader {
struct ReaderView;
}

namespace kab::reader::qt {

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Whether it can speak: false once no engine was found or it failed to start; true while it is
  // still starting.
  virtual bool Available() = 0;
  // Called on the front's thread when an engine that was starting turns out unable to speak.
  virtual void SetFailureHandler(std::function<void()> failed) = 0;
  // Speaks text, ending what was being said; text given while the engine starts is said once it
  // is ready.
  virtual void Say(const QString& text) = 0;
  virtual void Stop() = 0;
  // The engine's voice of that name; for an empty name a Japanese voice when it has one.
  virtual void SetVoiceName(const QString& name) = 0;
  virtual void SetRate(double rate) = 0;      // -1 (slowest) to 1, 0 the engine's own
  virtual void SetVolume(double volume) = 0;  // 0 to 1
};

using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;

// QTextToSpeech with its default engine (speech-dispatcher on Debian).
std::unique_ptr<SpeechEngine> CreateQtSpeechEngine();

// What a page says (reader/spoken_page.h), in the toolkit's strings.
struct SpokenPage {
  QStringList lines;
  QStringList choices;
};
SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const ReaderView& view);
// One utterance: the lines, then the choices, each on a line of its own.
QString SpokenText(const SpokenPage& page);

struct VoiceOptions {
  QString name;      // [READING] VOICENAME
  int rate = 0;      // VOICERATE, -10..10
  int volume = 100;  // VOICEVOLUME, 0..100
};

class Voice {
 public:
  explicit Voice(SpeechEngineFactory factory) : factory_(std::move(factory)) {}

  // Turns the voice on, making the engine the first time; false (and off) when there is none.
  bool TurnOn();
  void TurnOff();
  bool on() const { return on_; }
  // Whether an engine was looked for and none could speak: the reader has been told, and the menu
  // says so.
  bool missing() const { return missing_; }
  // Options out of range are clamped; given to the engine now or once it is made.
  void SetOptions(const VoiceOptions& options);
  const VoiceOptions& options() const { return options_; }
  // Says the page when on; a new page cuts the one being said short.
  void ReadPage(const SpokenPage& page);
  // The engine that was starting could not speak: the voice is off and missing() is true.
  std::function<void()> on_missing;

 private:
  void Configure();

  SpeechEngineFactory factory_;
  std::unique_ptr<SpeechEngine> engine_;
  VoiceOptions options_;
  bool on_ = false;
  bool missing_ = false;
};

}  // namespace kab::reader::qt
