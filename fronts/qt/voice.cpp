#include "fronts/qt/voice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <QVoice>
#include <algorithm>

#include "fronts/qt/texts.h"
#include "reader/spoken_page.h"

namespace kab::reader::qt {

namespace {

// QTextToSpeech made and driven on a thread of its own: making it connects to the speech server
// and lists the voices of every synthesizer, seconds (and forever, from a server that does not
// answer) that the window must not stand still for. Calls are queued to that thread; what is
// said before the engine is ready waits, the latest text only.
class QtSpeechEngine : public SpeechEngine {
 public:
  QtSpeechEngine() : link_(std::make_shared<Link>(Link{this})) {
    if (QTextToSpeech::availableEngines().isEmpty() || QCoreApplication::instance() == nullptr) {
      state_ = State::kFailed;
      return;
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("speech"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    thread_->start();
    // The answer goes through the application object, on the front's thread, where link tells
    // whether this engine is still there.
    QMetaObject::invokeMethod(worker_, [worker = worker_, link = link_] {
      auto* speech = new QTextToSpeech(worker);
      const bool ok = speech->state() != QTextToSpeech::Error;
      QMetaObject::invokeMethod(QCoreApplication::instance(), [link, speech, ok] {
        if (link->engine) link->engine->Started(speech, ok);
      }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    QTimer::singleShot(kStartTimeoutMs, &front_, [this] {
      if (state_ != State::kStarting) return;
      state_ = State::kFailed;
      if (failed_) failed_();
    });
  }
  ~QtSpeechEngine() override {
    link_->engine = nullptr;
    if (!thread_) return;
    // Deferred deletes are the events a thread still delivers as it ends: the engine goes on its
    // own thread, after the calls queued before.
    worker_->deleteLater();
    thread_->quit();
    // A server that never answers holds the thread in its first call: the reader's end does not
    // wait for it, and the thread goes with the process.
    if (thread_->wait(QDeadlineTimer(kStopWaitMs))) delete thread_;
  }

  bool Available() override { return state_ != State::kFailed; }
  void SetFailureHandler(std::function<void()> failed) override { failed_ = std::move(failed); }
  void Say(const QString& text) override {
    if (state_ == State::kStarting) pending_ = text;
    else OnWorker([text](QTextToSpeech& s) { s.say(text); });
  }
  void Stop() override {
    pending_.clear();
    OnWorker([](QTextToSpeech& s) { s.stop(); });
  }
  void SetVoiceName(const QString& name) override {
    voice_name_ = name;
    OnWorker([name](QTextToSpeech& s) { ApplyVoiceName(s, name); });
  }
  void SetRate(double rate) override {
    rate_ = rate;
    OnWorker([rate](QTextToSpeech& s) { s.setRate(rate); });
  }
  void SetVolume(double volume) override {
    volume_ = volume;
    OnWorker([volume](QTextToSpeech& s) { s.setVolume(volume); });
  }

 private:
  enum class State { kStarting, kReady, kFailed };
  struct Link {
    QtSpeechEngine* engine;  // read and cleared on the front's thread only
  };
  static constexpr int kStartTimeoutMs = 10000;
  static constexpr unsigned kStopWaitMs = 1000;

  // Without a name, a Japanese voice when the engine has one: the novels are Japanese, and an
  // English voice spells their kanji out or passes over them.
  static void ApplyVoiceName(QTextToSpeech& speech, const QString& name) {
    if (name.isEmpty()) {
      for (const QLocale& locale : speech.availableLocales())
        if (locale.language() == QLocale::Japanese) {
          speech.setLocale(locale);
          return;
        }
      return;
    }
    for (const QVoice& voice : speech.availableVoices())
      if (voice.name() == name) {
        speech.setVoice(voice);
        return;
      }
  }

  void OnWorker(std::function<void(QTextToSpeech&)> call) {
    if (state_ != State::kReady) return;
    QTextToSpeech* speech = speech_;
    QMetaObject::invokeMethod(worker_, [speech, call] { call(*speech); }, Qt::QueuedConnection);
  }

  // On the front's thread, once the engine was made; one that came after the wait was given up
  // stays with the worker, unused.
  void Started(QTextToSpeech* speech, bool ok) {
    if (state_ != State::kStarting) return;
    if (!ok) {
      state_ = State::kFailed;
      if (failed_) failed_();
      return;
    }
    speech_ = speech;
    state_ = State::kReady;
    const QString name = voice_name_, text = pending_;
    const double rate = rate_, volume = volume_;
    pending_.clear();
    OnWorker([name, rate, volume, text](QTextToSpeech& s) {
      ApplyVoiceName(s, name);
      s.setRate(rate);
      s.setVolume(volume);
      if (!text.isEmpty()) s.say(text);
    });
  }

  std::shared_ptr<Link> link_;
  QThread* thread_ = nullptr;        // deleted once it has ended
  QObject* worker_ = nullptr;        // lives on thread_, the engine's parent
  QTextToSpeech* speech_ = nullptr;  // on thread_; only handed to queued calls
  QObject front_;                    // on the front's thread: the start's time limit
  State state_ = State::kStarting;
  std::function<void()> failed_;
  QString pending_;
  QString voice_name_;
  double rate_ = 0, volume_ = 1;
};

}  // namespace

std::unique_ptr<SpeechEngine> CreateQtSpeechEngine() { return std::make_unique<QtSpeechEngine>(); }

SpokenPage PageToSpeak(const std::vector<Bytes>& lines, const ReaderView& view) {
  const reader::SpokenPage spoken = reader::PageToSpeak(lines, view);
  SpokenPage page;
  for (const Bytes& line : spoken.lines) page.lines << ToQString(line);
  for (const Bytes& choice : spoken.choices) page.choices << ToQString(choice);
  return page;
}

QString SpokenText(const SpokenPage& page) { return (page.lines + page.choices).join('\n'); }

bool Voice::TurnOn() {
  if (!engine_ && factory_) {
    engine_ = factory_();
    engine_->SetFailureHandler([this] {
      missing_ = true;
      on_ = false;
      if (on_missing) on_missing();
    });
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
