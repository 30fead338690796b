/*
 * Redirects std::cout into an in-memory buffer and swaps spdlog's default logger for a recording
 * one, each for the lifetime of its capture object. The destructor restores the previous target.
 * Both recorders lock a mutex on every write and read, so detached actors may print or log while
 * the test reads.
 */
#include "tests/otp_page/output_capture.hpp"

#include <iostream>
#include <mutex>
#include <sstream>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

class stdout_capture::recording_buffer : public std::streambuf {
public:
  std::string text() const {
    std::lock_guard<std::mutex> guard{mtx_};
    return text_;
  }

protected:
  // Single characters arrive here when the stream has no put area. EOF is not stored, and
  // returning not_eof keeps the stream from treating the call as a failure.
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

// buffer_ is declared before previous_, so it already exists when cout is pointed at it.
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
  // getline reaches eof only on a last line without a newline. So "a\nb" gives just "a": a line
  // still being printed is left out.
  for (std::string line; std::getline(in, line);)
    if (!in.eof())
      result.push_back(line);
  return result;
}

class log_capture::recording_sink
  : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::vector<log_line> lines() {
    // base_sink holds mutex_ while it calls sink_it_, so taking the same mutex here keeps the copy
    // from racing a write.
    std::lock_guard<std::mutex> guard{mutex_};
    return lines_;
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back(
      {msg.level, std::string{msg.payload.data(), msg.payload.size()}});
  }

  void flush_() override {
    // nop
  }

private:
  std::vector<log_line> lines_;
};

void PrintTo(const log_line& line, std::ostream* os) {
  auto level = spdlog::level::to_string_view(line.level);
  *os << std::string(level.data(), level.size()) << ": \"" << line.text << '"';
}

log_capture::log_capture()
  : sink_(std::make_shared<recording_sink>()),
    previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("captured", sink_);
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

log_capture::~log_capture() {
  spdlog::set_default_logger(previous_);
}

std::vector<log_line> log_capture::lines() const {
  return sink_->lines();
}
