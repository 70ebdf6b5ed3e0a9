#include "threadpool11/work_queue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "threadpool11/tagged_word.h"
#include "win/crt.h"

namespace threadpool11 {

namespace tagged {

void AddressTooWide(std::uintptr_t address) {
  std::fprintf(stderr, "threadpool11: node address %#llx does not fit 48 bits\n",
               static_cast<unsigned long long>(address));
  std::abort();
}

}  // namespace tagged

namespace {

using tagged::NodeOf;
using tagged::Pack;
using tagged::TagOf;

queue_node* NewNode() {
  void* block = _aligned_malloc(sizeof(queue_node), alignof(queue_node));
  if (block == nullptr) throw std::bad_alloc();
  std::memset(block, 0, sizeof(queue_node));
  return new (block) queue_node{};
}

void DeleteNode(queue_node* node) {
  node->~queue_node();
  _aligned_free(node);
}

}  // namespace

work_queue::work_queue() {
  push_free(NewNode());
  queue_node* dummy = allocate_node();
  dummy->link.store(0, std::memory_order_relaxed);
  head_.store(Pack(dummy, 0));
  tail_.store(Pack(dummy, 0));
}

work_queue::~work_queue() {
  work_item* item = nullptr;
  while (pop(item)) {
    delete item;  // dropped without running: its future reports a broken promise
  }
  push_free(NodeOf(head_.load()));
  head_.store(0);
  tail_.store(0);
  free_nodes();
}

queue_node* work_queue::allocate_node() {
  std::uint64_t top = free_top_.load(std::memory_order_acquire);
  while (NodeOf(top) != nullptr) {
    const std::uint64_t next = NodeOf(top)->link.load(std::memory_order_acquire);
    if (free_top_.compare_exchange_weak(top, Pack(NodeOf(next), TagOf(top) + 1))) {
      return NodeOf(top);
    }
  }
  return NewNode();
}

void work_queue::push_free(queue_node* node) {
  std::uint64_t top = free_top_.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t own = node->link.load(std::memory_order_relaxed);
    node->link.store(Pack(NodeOf(top), TagOf(own)), std::memory_order_relaxed);
    if (free_top_.compare_exchange_weak(top, Pack(node, TagOf(top)))) return;
  }
}

void work_queue::free_nodes() {
  std::uint64_t top = free_top_.exchange(0);
  while (queue_node* node = NodeOf(top)) {
    top = node->link.load(std::memory_order_relaxed);
    DeleteNode(node);
  }
}

std::size_t work_queue::free_node_count() const {
  std::size_t count = 0;
  for (queue_node* node = NodeOf(free_top_.load()); node != nullptr;
       node = NodeOf(node->link.load()))
    ++count;
  return count;
}

void work_queue::push(work_item* item) {
  queue_node* node = allocate_node();
  // The link's tag keeps counting across the node's lives (a new node starts at 1). Reset to a
  // fixed value, a pusher that still holds the node's old (null, tag) from its previous life
  // could link onto it before it is published, and that pusher's later items would overtake it.
  const std::uint64_t previous = node->link.load(std::memory_order_relaxed);
  node->link.store(Pack(nullptr, static_cast<std::uint16_t>(TagOf(previous) + 1)),
                   std::memory_order_relaxed);
  node->item.store(item, std::memory_order_relaxed);
  for (;;) {
    std::uint64_t tail = tail_.load(std::memory_order_acquire);
    std::uint64_t link = NodeOf(tail)->link.load(std::memory_order_acquire);
    if (tail != tail_.load(std::memory_order_acquire)) continue;
    if (NodeOf(link) == nullptr) {
      if (NodeOf(tail)->link.compare_exchange_strong(link, Pack(node, TagOf(link) + 1))) {
        tail_.compare_exchange_strong(tail, Pack(node, TagOf(tail) + 1));
        return;
      }
    } else {
      tail_.compare_exchange_strong(tail, Pack(NodeOf(link), TagOf(tail) + 1));
    }
  }
}

bool work_queue::pop(work_item*& item) {
  for (;;) {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t tail = tail_.load(std::memory_order_acquire);
    const std::uint64_t link = NodeOf(head)->link.load(std::memory_order_acquire);
    if (head != head_.load(std::memory_order_acquire)) continue;
    if (NodeOf(head) == NodeOf(tail)) {
      if (NodeOf(link) == nullptr) return false;
      tail_.compare_exchange_strong(tail, Pack(NodeOf(link), TagOf(tail) + 1));
      continue;
    }
    if (NodeOf(link) == nullptr) continue;
    // Read before the swap: once head moves, another consumer may recycle the node.
    work_item* const candidate = NodeOf(link)->item.load(std::memory_order_acquire);
    if (head_.compare_exchange_strong(head, Pack(NodeOf(link), TagOf(head) + 1))) {
      push_free(NodeOf(head));
      item = candidate;
      return true;
    }
  }
}

}  // namespace threadpool11
