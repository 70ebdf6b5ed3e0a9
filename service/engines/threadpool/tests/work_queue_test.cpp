#include "threadpool11/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "threadpool11/tagged_word.h"

namespace {

using threadpool11::work_item;
using threadpool11::work_queue;

TEST(WorkQueue, PopsInPushOrderAndReportsEmpty) {
  work_queue queue;
  std::vector<work_item> items(5);
  for (auto& item : items) queue.push(&item);
  for (auto& item : items) {
    work_item* popped = nullptr;
    ASSERT_TRUE(queue.pop(popped));
    EXPECT_EQ(popped, &item);
  }
  work_item* popped = nullptr;
  EXPECT_FALSE(queue.pop(popped));
}

TEST(WorkQueue, RecyclesNodesInsteadOfAllocatingNewOnes) {
  work_queue queue;
  work_item item;
  EXPECT_EQ(queue.free_node_count(), 0u);
  for (int round = 0; round < 1000; ++round) {
    queue.push(&item);
    work_item* popped = nullptr;
    ASSERT_TRUE(queue.pop(popped));
  }
  // One node is the dummy, the one before it waits on the free list: the queue never held more
  // than one item, so it never owned more than two nodes.
  EXPECT_EQ(queue.free_node_count(), 1u);
}

TEST(WorkQueue, DestructorDropsQueuedItemsWithoutRunningThem) {
  bool ran = false;
  {
    work_queue queue;
    auto* item = new work_item{work_item::work, [&] { ran = true; }};
    queue.push(item);  // the queue owns it now and frees it unrun (ASan checks the free)
  }
  EXPECT_FALSE(ran);
}

TEST(TaggedWord, KeepsAddressAndTagApart) {
  alignas(64) static threadpool11::queue_node node;
  const std::uint64_t word = threadpool11::tagged::Pack(&node, 0xBEEF);
  EXPECT_EQ(threadpool11::tagged::NodeOf(word), &node);
  EXPECT_EQ(threadpool11::tagged::TagOf(word), 0xBEEF);
  EXPECT_NE(word, threadpool11::tagged::Pack(&node, 0xBEF0));
}

TEST(TaggedWordDeathTest, AddressBeyond48BitsStopsTheProcess) {
  const auto* wide = reinterpret_cast<const threadpool11::queue_node*>(
      static_cast<std::uintptr_t>(std::uint64_t{1} << 52));
  EXPECT_DEATH(threadpool11::tagged::Pack(wide, 1), "does not fit 48 bits");
}

// Producers push their own numbered items, consumers pop concurrently; every item comes out
// exactly once and each producer's items come out in the order it pushed them.
TEST(WorkQueue, ManyProducersManyConsumersOverManyRounds) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
  constexpr int kPerProducer = 5000;
  for (int round = 0; round < 20; ++round) {
    work_queue queue;
    std::vector<std::vector<work_item>> items(kProducers, std::vector<work_item>(kPerProducer));
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> popped{0};
    std::atomic<bool> order_broken{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          items[p][i].kind = p * kPerProducer + i;  // the item's number
          queue.push(&items[p][i]);
        }
      });
    }
    for (int c = 0; c < kConsumers; ++c) {
      threads.emplace_back([&] {
        std::vector<int> last(kProducers, -1);
        while (popped.load() < kProducers * kPerProducer) {
          work_item* item = nullptr;
          if (!queue.pop(item)) continue;
          ++popped;
          const int number = item->kind;
          seen[number].fetch_add(1);
          const int producer = number / kPerProducer;
          if (number % kPerProducer <= last[producer]) order_broken = true;
          last[producer] = number % kPerProducer;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    EXPECT_FALSE(order_broken.load());
    work_item* rest = nullptr;
    EXPECT_FALSE(queue.pop(rest));
  }
}

}  // namespace
