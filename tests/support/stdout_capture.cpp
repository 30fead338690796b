/*
 * Points std::cout at an in-memory buffer for the object's lifetime and splits what was written
 * into lines, leaving out a last line that has no newline yet.
 */
#include "tests/support/stdout_capture.hpp"

#include <iostream>
#include <mutex>
#include <sstream>

// No put area is ever set, so every write reaches overflow or xsputn; both append under the mutex,
// which lets several threads print at once.
class stdout_capture::recording_buffer : public std::streambuf {
public:
  std::string text() const {
    std::lock_guard<std::mutex> guard{mtx_};
    return text_;
  }

protected:
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      std::lock_guard<std::mutex> guard{mtx_};
      text_ += traits_type::to_char_type(ch);
    }
    return traits_type::not_eof(ch);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> guard{mtx_};
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

private:
  mutable std::mutex mtx_;
  std::string text_;
};

stdout_capture::stdout_capture()
  : buffer_(std::make_unique<recording_buffer>()),
    previous_(std::cout.rdbuf(buffer_.get())) {
  // nop
}

stdout_capture::~stdout_capture() {
  std::cout.rdbuf(previous_);
}

std::vector<std::string> stdout_capture::lines() const {
  std::vector<std::string> result;
  std::istringstream in{buffer_->text()};
  // getline sets eof only for a line that ends without '\n', so "a\nb" gives just "a" until "b"
  // gets its newline.
  for (std::string line; std::getline(in, line);)
    if (!in.eof())
      result.push_back(line);
  return result;
}

std::optional<std::string> stdout_capture::last_line() const {
  auto all = lines();
  if (all.empty())
    return std::nullopt;
  return all.back();
}
