// Work spread over a few threads: the calling thread takes part, and when no more threads can be
// started the ones running do the rest.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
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

namespace detail
{
template <class Buffer, class Make, class Write> class InOrder
{
  public:
    InOrder(size_t count, std::vector<Buffer> &buffers, Make &make, Write &write)
        : count_(count), window_(buffers.size()), buffers_(buffers), make_(make), write_(write), ready_(window_)
    {
    }

    bool run(unsigned threads)
    {
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads && i < count_; ++i) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error &) { // as many as could be started
                break;
            }
        }
        const bool ok = hand_out();
        const int error = errno;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread &worker : workers)
            worker.join();
        if (out_of_memory_)
            throw std::bad_alloc();
        errno = error;
        return ok;
    }

  private:
    using Lock = std::unique_lock<std::mutex>;

    bool claimable() const { return claimed_ < count_ && claimed_ < written_ + window_; }

    // Makes the next piece not claimed yet; called and returning with the lock held.
    void make_next(Lock &lock)
    {
        const size_t piece = claimed_++;
        lock.unlock();
        try {
            make_(piece, buffers_[piece % window_]);
        } catch (const std::bad_alloc &) {
            lock.lock();
            out_of_memory_ = stop_ = true;
            ready_or_stop_.notify_one();
            room_.notify_all();
            return;
        }
        lock.lock();
        ready_[piece % window_] = true;
        if (piece == written_)
            ready_or_stop_.notify_one();
    }

    void work()
    {
        Lock lock(mutex_);
        for (;;) {
            if (!stop_ && !claimable() && claimed_ < count_) {
                ++idle_;
                room_.wait(lock, [this] { return stop_ || claimable() || claimed_ == count_; });
                --idle_;
                waking_ = false;
            }
            if (stop_ || claimed_ == count_)
                return;
            make_next(lock);
            if (idle_ > 0 && claimable()) // room for more than this thread: the next one wakes
                room_.notify_one();
        }
    }

    // The pieces to write() in order, making pieces while the next one is not ready.
    bool hand_out()
    {
        Lock lock(mutex_);
        while (written_ < count_) {
            const size_t piece = written_, slot = piece % window_;
            if (ready_[slot]) {
                lock.unlock();
                const bool ok = write_(piece, buffers_[slot]);
                lock.lock();
                if (!ok)
                    return false;
                ready_[slot] = false;
                ++written_;
                // Waiting threads are woken when there is room for several pieces: each wake-up
                // costs this thread, which the writing waits for, a good part of a piece's time.
                if (idle_ > 0 && !waking_ && written_ + window_ - claimed_ >= window_ / 2) {
                    waking_ = true;
                    room_.notify_one();
                }
            } else if (stop_) { // a thread ran out of memory
                return false;
            } else if (claimable()) {
                make_next(lock);
            } else {
                ready_or_stop_.wait(lock, [&] { return stop_ || ready_[slot]; });
            }
        }
        return true;
    }

    const size_t count_, window_;
    std::vector<Buffer> &buffers_;
    Make &make_;
    Write &write_;
    std::mutex mutex_;
    std::condition_variable room_;          // for the other threads: a piece to take, or the end
    std::condition_variable ready_or_stop_; // for the calling thread: the next piece, or a failure
    std::vector<char> ready_;               // by buffer: made, not written yet
    size_t claimed_ = 0, written_ = 0;
    size_t idle_ = 0;     // threads waiting for room
    bool waking_ = false; // one of them woken, not running yet
    bool stop_ = false, out_of_memory_ = false;
};
} // namespace detail

// Pieces 0 ... count - 1 made on up to `threads` threads, this one among them, and handed in order to
// write() on this thread, which makes pieces too while the next one is not ready.  Piece p is made
// into buffers[p % buffers.size()] (not empty), so that no more pieces than buffers are made and not
// yet written.  make(p, buffer) makes it; write(p, buffer) hands it on, and false stops everything
// (in_order then returns false, with write's errno).  Running out of memory while making a piece
// stops the others, and the bad_alloc is thrown here once they have stopped.
template <class Buffer, class Make, class Write>
bool in_order(size_t count, unsigned threads, std::vector<Buffer> &buffers, Make make, Write write)
{
    return detail::InOrder<Buffer, Make, Write>(count, buffers, make, write).run(threads);
}

} // namespace yhost
