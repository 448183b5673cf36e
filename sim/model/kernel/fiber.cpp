/*
 * Runs each fiber on Boost.Context's low-level fcontext jumps, giving it a mapped stack with a
 * guard page at its bottom. On the first resume, entry records the host's context, runs the body
 * and then calls exit, so a body never returns normally. After that, resume and suspend jump
 * between host and fiber, and each saves the context the other side handed back for the next jump.
 * Under AddressSanitizer, every jump is bracketed by start and finish switch notices so the
 * sanitizer knows which stack is live.
 */
#include "sim/model/kernel/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/model/kernel/fatal.h"

#if defined(__SANITIZE_ADDRESS__)
// Set under either compiler's AddressSanitizer detection, and turns on the switch notices.
#define TIZO_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIZO_ASAN_FIBERS 1
#endif
#endif

#if defined(TIZO_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace ctx = boost::context::detail;

namespace sim {

namespace {

// Queried once and cached; it rounds the stack and sizes the guard page.
std::size_t page_bytes() {
  static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

}  // namespace

Fiber::Fiber(std::size_t stack_bytes, Body body, void* arg) : body_(body), arg_(arg) {
  const std::size_t page = page_bytes();
  // Rounded up to whole pages: with 4096-byte pages, 10000 bytes gives 12288, and the guard page
  // makes the mapping 16384.
  stack_bytes_ = (stack_bytes + page - 1) / page * page;
  mapping_bytes_ = stack_bytes_ + page;
  mapping_ = mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping_ == MAP_FAILED) {
    fatal("cannot map a fiber stack of %zu bytes", mapping_bytes_);
  }
  // The lowest page stays inaccessible: stacks grow down into it.
  if (mprotect(mapping_, page, PROT_NONE) != 0) {
    fatal("cannot protect a fiber's guard page");
  }
  stack_bottom_ = static_cast<char*>(mapping_) + page;
  void* top = static_cast<char*>(stack_bottom_) + stack_bytes_;
  // Given the top, since stacks grow down; the first jump to this context calls entry.
  context_ = ctx::make_fcontext(top, stack_bytes_, &Fiber::entry);
  start_frame_ = static_cast<char*>(context_);
}

Fiber::~Fiber() {
#if defined(TIZO_ASAN_FIBERS)
  // Frames abandoned on this stack leave their red zones poisoned; a later
  // mapping at the same address must not inherit them.
  __asan_unpoison_memory_region(stack_bottom_, stack_bytes_);
#endif
  munmap(mapping_, mapping_bytes_);
}

void Fiber::resume() {
#if defined(TIZO_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&asan_.host_fake_stack, stack_bottom_, stack_bytes_);
#endif
  // Passes this for entry to find on the first jump; back.fctx is where the fiber stopped, kept
  // for the next resume.
  ctx::transfer_t back = ctx::jump_fcontext(context_, this);
#if defined(TIZO_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(asan_.host_fake_stack, nullptr, nullptr);
#endif
  context_ = back.fctx;
}

void Fiber::suspend() {
#if defined(TIZO_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&asan_.fiber_fake_stack, asan_.host_stack_bottom,
                                 asan_.host_stack_bytes);
#endif
  // Returns to the context saved by the latest resume; back.fctx is the host context of the next
  // resume.
  ctx::transfer_t back = ctx::jump_fcontext(host_, nullptr);
#if defined(TIZO_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(asan_.fiber_fake_stack, &asan_.host_stack_bottom,
                                  &asan_.host_stack_bytes);
#endif
  host_ = back.fctx;
}

void Fiber::exit() {
  finished_ = true;
#if defined(TIZO_ASAN_FIBERS)
  // A null save slot tells the sanitizer that this stack is done with.
  __sanitizer_start_switch_fiber(nullptr, asan_.host_stack_bottom, asan_.host_stack_bytes);
#endif
  ctx::jump_fcontext(host_, nullptr);
  // Reached only if the exited context is jumped to again.
  fatal("a finished fiber was resumed");
}

void Fiber::entry(ctx::transfer_t from) {
  Fiber* self = static_cast<Fiber*>(from.data);
  // The first jump's source is the host context that suspend and exit must return to.
  self->host_ = from.fctx;
#if defined(TIZO_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(nullptr, &self->asan_.host_stack_bottom,
                                  &self->asan_.host_stack_bytes);
#endif
  self->body_(self->arg_);
  self->exit();
}

void Fiber::fill_stack(unsigned char byte, std::size_t bytes) {
  // Only entry sets host_, so a non-null host_ means the body has already started.
  if (host_ != nullptr || finished_) {
    fatal("a fiber's stack can only be filled before it first runs");
  }
  char* from = static_cast<char*>(stack_below_start(bytes));
  std::memset(from, byte, static_cast<std::size_t>(start_frame_ - from));
}

void* Fiber::stack_below_start(std::size_t bytes) const {
  // make_fcontext keeps the start frame at its top; everything below it is
  // the body's to use.
  const auto below = static_cast<std::size_t>(start_frame_ - static_cast<char*>(stack_bottom_));
  // Clamped to the space below the start frame, so an oversized request covers the whole stack.
  return start_frame_ - std::min(bytes, below);
}

}  // namespace sim
