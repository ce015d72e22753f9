// A fixture for the parameter tests: a temporary working directory of its own (PATH pointed
// at an empty directory inside it), a settings record of its own at its defaults, and the
// messages shown, captured.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "formula/formula.h"
#include "params/params.h"

namespace kal::test {

inline std::vector<std::string> messages;
inline int message_answer = 0;  // what the "key" answers: -1 Escape, 0 another key

inline int capture_message(int, std::string_view text) {
  messages.emplace_back(text);
  return message_answer;
}

inline std::string text(const FileName& f) {
  return std::string(f.data());
}
inline std::string text(const EntryName& e) {
  return std::string(e.data());
}

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    saved_cwd_ = fs::current_path();
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    // ctest runs the tests side by side in separate processes: the process id keeps their
    // directories apart, the counter the tests of one process.
    dir_ = fs::temp_directory_path() /
           ("kaleidon-params-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "empty-path");
    fs::current_path(dir_);
    setenv("PATH", (dir_ / "empty-path").c_str(), 1);
    messages.clear();
    message_answer = 0;
    previous_handler_ = set_message_handler(capture_message);
    reset_all();
  }

  // A fresh record, as the program starts with it; then a start without arguments.
  void reset_all() {
    settings = Settings{};
    formula_settings = {};
    scan_to_defaults();
  }

  void TearDown() override {
    set_message_handler(previous_handler_);
    std::filesystem::current_path(saved_cwd_);
    setenv("PATH", saved_path_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Every setting back to its default, as a start with no arguments leaves it; then the state
  // of a first pass again.
  void scan_to_defaults() {
    const char* argv[] = {"kaleidon"};
    parse_command_files(settings, 1, argv);
    settings.state = ParamsState{};
    messages.clear();
  }

  // A start as the program's first: the first pass, with its problem list and help text.
  int first_run(std::vector<std::string> args) {
    settings.state = ParamsState{};
    return run(std::move(args));
  }

  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"kaleidon"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parse_command_files(settings, static_cast<int>(argv.size()), argv.data());
  }

  void write(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(
        (dir_ / name).parent_path().empty() ? dir_ : (dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  Settings settings;  // the record every test parses into
  std::filesystem::path dir_;

 private:
  std::filesystem::path saved_cwd_;
  std::string saved_path_;
  MessageHandler previous_handler_ = nullptr;
  static inline int counter_ = 0;
};

}  // namespace kal::test
