// A table of 64-bit words, fixed in size, that any number of threads read and write atomically, without a lock. A
// large one is mapped from the system as zeros, so that it costs a new process no page until a word of that page is
// used: a table sized for every record is touched in only a few places by a process that asks one question.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quodra {

class ZeroedWords {
 public:
  explicit ZeroedWords(size_t count) : _size(count * sizeof(uint64_t)), _words(allocate(_size)) {}
  ~ZeroedWords() { isMapped(_size) ? (void)::munmap(_words, _size) : std::free(_words); }
  ZeroedWords(const ZeroedWords&) = delete;
  ZeroedWords& operator=(const ZeroedWords&) = delete;

  // Below this, the pages that clearing a table from the heap touches cost less than a mapping of its own. A mapped
  // table starts on a page.
  static constexpr size_t kSmallestMapping = size_t{32} << 10;

  uint64_t load(size_t index) const { return std::atomic_ref(_words[index]).load(std::memory_order_relaxed); }
  void store(size_t index, uint64_t word) { std::atomic_ref(_words[index]).store(word, std::memory_order_relaxed); }

  // For a word that says whether the words after it are complete: the writer claims it while 0, writes them, then
  // publishes it; a reader that loads it so sees what was written before.
  bool claim(size_t index, uint64_t claimed) {
    uint64_t expected = 0;
    return std::atomic_ref(_words[index]).compare_exchange_strong(expected, claimed, std::memory_order_acquire);
  }
  void publish(size_t index, uint64_t word) { std::atomic_ref(_words[index]).store(word, std::memory_order_release); }
  uint64_t loadPublished(size_t index) const { return std::atomic_ref(_words[index]).load(std::memory_order_acquire); }

 private:
  static bool isMapped(size_t size) { return size >= kSmallestMapping; }

  static uint64_t* allocate(size_t size) {
    void* words = isMapped(size) ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : std::calloc(1, size);
    if (words == nullptr || words == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint64_t*>(words);
  }

  const size_t _size;
  uint64_t* const _words;
};

}  // namespace quodra
