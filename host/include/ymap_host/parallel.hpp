// Work spread over a few threads: the calling thread takes part, and when no more threads can be
// started the ones running do the rest.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace yhost
{

// Runs task(0) ... task(count - 1), each once, on up to `threads` threads, this one among them, and
// returns when all have run.  The tasks are taken in order, one at a time, by whichever thread is free.
template <class Task> void in_parallel(size_t count, unsigned threads, Task task)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;)
            task(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < std::min<size_t>(threads, count); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no more threads to be had: the others do the work
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace yhost
