// handler_runner: the one wrapper every front runs the reader's handlers through. It counts how
// deep handlers run one inside another, reports what escapes one as the general error report, and
// once the program is ending runs no handler more.
// Trap: ApplicationClosing is the one thing that ends the program from inside a handler; it is no
// std::exception, so nothing else catches it on the way out.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "reader/host.h"

namespace kab::reader::kit {

class HandlerRunner {
 public:
  // escaped reports what escaped a handler; returned runs after each handler, its depth counted
  // off already.
  explicit HandlerRunner(std::function<void(const std::exception&)> escaped, std::function<void()> returned = {})
      : escaped_(std::move(escaped)), returned_(std::move(returned)) {}

  // Runs one handler: false once the program is ending (and nothing runs then).
  template <typename Fn>
  bool Run(Fn&& handler) {
    if (closing_) return false;
    ++depth_;
    try {
      handler();
    } catch (const ApplicationClosing&) {
      closing_ = true;
    } catch (const std::exception& error) {
      escaped_(error);
    }
    --depth_;
    if (returned_) returned_();
    return !closing_;
  }

  // What escaped a handler run elsewhere (the final FormDestroy), reported as Run reports it.
  void ReportEscaped(const std::exception& error) { escaped_(error); }

  void MarkClosing() { closing_ = true; }
  bool closing() const { return closing_; }
  // How many handlers are running, one inside another.
  int depth() const { return depth_; }

 private:
  std::function<void(const std::exception&)> escaped_;
  std::function<void()> returned_;
  int depth_ = 0;
  bool closing_ = false;
};

}  // namespace kab::reader::kit
