// A console per test and a way to run host lambdas as simulated threads.
//
// spawn() creates and starts a thread whose body is a lambda kept by the
// fixture; bodies call the platform's C functions like plugin code does. A
// body that may be terminated while blocked must not hold heap-owning locals
// (their destructors never run). note() keeps a log of "<time> <text>" lines
// in the fixture, so a story's order and timing can be compared in one go.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/threadman.h"
#include "sim/model/kernel/console.h"

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console_(std::make_unique<sim::Console>(config())) {}

  // Tests that need other settings make a fresh console with them.
  void remake(const sim::Config& config) {
    console_.reset();
    bodies_.clear();
    body_of_.clear();
    console_ = std::make_unique<sim::Console>(config);
  }
  static sim::Config config() { return sim::Config{}; }

  sim::Console& console() { return *console_; }
  uint64_t now() const { return console_->now_us(); }

  // Creates a dormant thread; start() starts it.
  int32_t create(const char* name, int32_t priority, std::function<void()> body) {
    const int32_t id = sceKernelCreateThread(name, &run_body, priority, 0x1000, 0, nullptr);
    body_of_[id] = &bodies_.emplace_back(std::move(body));
    return id;
  }
  int32_t start(int32_t id) {
    std::function<void()>* body = body_of_[id];
    return sceKernelStartThread(id, sizeof body, &body);
  }
  int32_t spawn(const char* name, int32_t priority, std::function<void()> body) {
    const int32_t id = create(name, priority, std::move(body));
    EXPECT_EQ(start(id), 0);
    return id;
  }

  void note(const std::string& text) { log_.push_back(std::to_string(now()) + " " + text); }
  const std::vector<std::string>& log() const { return log_; }

 private:
  static int32_t run_body(uint32_t /*args*/, void* argp) {
    (**static_cast<std::function<void()>**>(argp))();
    return 0;
  }

  std::list<std::function<void()>> bodies_;
  std::unordered_map<int32_t, std::function<void()>*> body_of_;
  std::unique_ptr<sim::Console> console_;
  std::vector<std::string> log_;
};
