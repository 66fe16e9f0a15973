#include "fronts/qt/voice.h"

#include <QTextToSpeech>
#include <QVoice>
#include <algorithm>

#include "engine/texts.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

class QtSpeechEngine : public SpeechEngine {
 public:
  QtSpeechEngine() {
    if (!QTextToSpeech::availableEngines().isEmpty()) speech_ = std::make_unique<QTextToSpeech>();
  }
  bool Available() override { return speech_ && speech_->state() != QTextToSpeech::Error; }
  void Say(const QString& text) override {
    if (Available()) speech_->say(text);
  }
  void Stop() override {
    if (speech_) speech_->stop();
  }
  void SetVoiceName(const QString& name) override {
    if (!speech_ || name.isEmpty()) return;
    for (const QVoice& voice : speech_->availableVoices())
      if (voice.name() == name) {
        speech_->setVoice(voice);
        return;
      }
  }
  void SetRate(double rate) override {
    if (speech_) speech_->setRate(rate);
  }
  void SetVolume(double volume) override {
    if (speech_) speech_->setVolume(volume);
  }

 private:
  std::unique_ptr<QTextToSpeech> speech_;
};

}  // namespace

std::unique_ptr<SpeechEngine> CreateQtSpeechEngine() { return std::make_unique<QtSpeechEngine>(); }

SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const std::vector<Bytes>& choice_texts) {
  using engine::Message;
  using engine::MessageText;
  size_t body = lines.size();
  QStringList choices;
  auto ends_with = [&](const std::vector<Bytes>& tail) {
    if (tail.size() > lines.size()) return false;
    return std::equal(tail.begin(), tail.end(), lines.end() - std::ptrdiff_t(tail.size()));
  };
  if (choice_texts.size() == 1 && !choice_texts[0].empty()) {
    if (ends_with({Concat({MessageText(Message::kFullWidthSpace), choice_texts[0]})})) body -= 1;
    choices << ToQString(choice_texts[0]);
  } else if (choice_texts.size() > 1) {
    std::vector<Bytes> tail{Bytes(" ")};
    for (size_t k = 0; k < choice_texts.size(); ++k) {
      const char letter[] = {' ', char('A' + k), ':', ' '};
      tail.push_back(Concat({BytesView(letter, sizeof letter), choice_texts[k]}));
      choices << QStringLiteral("%1: %2").arg(QChar('A' + int(k)), ToQString(choice_texts[k]));
    }
    if (ends_with(tail)) body -= tail.size();
  }
  SpokenPage page;
  for (size_t i = 0; i < body; ++i) page.lines << ToQString(lines[i]);
  page.choices = choices;
  return page;
}

QString SpokenText(const SpokenPage& page) { return (page.lines + page.choices).join('\n'); }

bool Voice::TurnOn() {
  if (!engine_ && factory_) {
    engine_ = factory_();
    Configure();
  }
  if (!engine_ || !engine_->Available()) {
    missing_ = true;
    on_ = false;
    return false;
  }
  missing_ = false;
  on_ = true;
  return true;
}

void Voice::TurnOff() {
  on_ = false;
  if (engine_) engine_->Stop();
}

void Voice::SetOptions(const VoiceOptions& options) {
  options_ = options;
  options_.rate = std::clamp(options_.rate, -10, 10);
  options_.volume = std::clamp(options_.volume, 0, 100);
  Configure();
}

void Voice::Configure() {
  if (!engine_) return;
  engine_->SetVoiceName(options_.name);
  engine_->SetRate(options_.rate / 10.0);
  engine_->SetVolume(options_.volume / 100.0);
}

void Voice::ReadPage(const SpokenPage& page) {
  if (!on_ || !engine_) return;
  const QString text = SpokenText(page);
  if (text.trimmed().isEmpty()) return;
  engine_->Say(text);
}

}  // namespace kab::reader::qt
