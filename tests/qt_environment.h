// qt_environment: what every in-process Qt test program sets up once: a QApplication on the
// offscreen platform (unless the caller chose another), the fonts that stand in for the novels'
// Japanese faces, and the leak suppressions for the caches Qt keeps to the end of the process.
// Include it from the one source file of a test program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "fronts/qt/fonts.h"

// Qt and fontconfig keep caches to the end of the process; they are not the reader's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libQt6Widgets.so\n"
         "leak:libqoffscreen.so\nleak:libglib-2.0.so\n";
}

namespace kabtest {

class QtEnvironment : public ::testing::Environment {
 public:
  // name: the program's name as QApplication sees it in argv[0].
  explicit QtEnvironment(const char* name) : name_(name) {}
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char* argv[] = {name_.data(), nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kab::reader::qt::InstallFontSubstitutes();
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace kabtest
