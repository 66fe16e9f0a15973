// scoped_flag: a flag of the reader's state that is set for one scope and cleared however it ends.
#pragma once

namespace kab::reader {

class Flagged {
 public:
  explicit Flagged(bool& flag) : flag_(flag) { flag_ = true; }
  ~Flagged() { flag_ = false; }
  Flagged(const Flagged&) = delete;
  Flagged& operator=(const Flagged&) = delete;

 private:
  bool& flag_;
};

}  // namespace kab::reader
