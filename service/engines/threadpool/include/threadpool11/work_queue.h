// The pool's queue: a lock-free multi-producer, multi-consumer queue with a dummy node
// (Michael and Scott), whose nodes are recycled through a lock-free free list (Treiber stack).
// Nodes are never given back to the system while the queue exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace threadpool11 {

struct work_item {
  enum kind_t : int { work = 0, stop = 1 };
  int kind = work;
  std::function<void()> function;
};

// One cache line: the link (tagged word) and the queued item.
struct alignas(64) queue_node {
  std::atomic<std::uint64_t> link;
  std::atomic<work_item*> item;
};
static_assert(sizeof(queue_node) == 64 && alignof(queue_node) == 64);

class alignas(64) work_queue {
 public:
  // Allocates the first node and makes it the dummy. Throws std::bad_alloc.
  work_queue();
  // Drops what is still queued (without running it) and frees every node.
  ~work_queue();
  work_queue(const work_queue&) = delete;
  work_queue& operator=(const work_queue&) = delete;

  // Appends an item; throws std::bad_alloc only when a new node is needed and none can be had.
  void push(work_item* item);
  // True with the oldest item; false when the queue is empty.
  bool pop(work_item*& item);

  // A node from the free list, else a new zero-filled one. Throws std::bad_alloc.
  queue_node* allocate_node();
  // Frees every node on the free list.
  void free_nodes();

  // Nodes on the free list (only meaningful while no other thread uses the queue).
  std::size_t free_node_count() const;

 private:
  void push_free(queue_node* node);

  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  alignas(64) std::atomic<std::uint64_t> free_top_{0};
};

}  // namespace threadpool11
