// A fiber: a stack of its own and a body that runs on it.
//
// The simulated console runs each of its threads on one fiber. Only the host
// side (the scheduler loop) resumes a fiber, and a fiber only ever switches back
// to the host side that resumed it, so switches never nest. A suspended fiber
// may be destroyed without being resumed: its stack is unmapped and nothing on
// it runs again (no unwinding). Code that can be suspended therefore must not
// own heap memory in the frames it suspends.
//
// Stacks are mapped with a guard page below them, so an overflow faults at
// once instead of corrupting a neighbour. Under AddressSanitizer every switch
// is announced to the sanitizer.
#pragma once

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>

namespace sim {

class Fiber {
 public:
  using Body = void (*)(void* arg);

  // Maps a stack of at least stack_bytes; the body starts at the first resume.
  Fiber(std::size_t stack_bytes, Body body, void* arg);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Host side: runs the fiber until it suspends or exits.
  void resume();
  // Fiber side: switches back to the host side; returns at the next resume.
  void suspend();
  // Fiber side: switches back to the host side for good.
  [[noreturn]] void exit();

  bool finished() const { return finished_; }

  // Before the first resume: sets bytes of the stack just below the start
  // frame (at most the whole stack), as the console fills a new thread's
  // stack of that size.
  void fill_stack(unsigned char byte, std::size_t bytes);
  // The lowest address of those bytes: where the part of the host stack that
  // stands for the console's stack of that size begins.
  void* stack_below_start(std::size_t bytes) const;

 private:
  static void entry(boost::context::detail::transfer_t from);

  Body body_;
  void* arg_;
  void* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  void* stack_bottom_ = nullptr;
  char* start_frame_ = nullptr;  // where make_fcontext put the start frame
  std::size_t stack_bytes_ = 0;
  boost::context::detail::fcontext_t context_ = nullptr;
  boost::context::detail::fcontext_t host_ = nullptr;
  bool finished_ = false;

  // What AddressSanitizer needs to follow the switches; unused without it.
  struct SanitizerNotes {
    void* host_fake_stack = nullptr;
    void* fiber_fake_stack = nullptr;
    const void* host_stack_bottom = nullptr;
    std::size_t host_stack_bytes = 0;
  };
  SanitizerNotes asan_;
};

}  // namespace sim
