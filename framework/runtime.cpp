// The main-thread queue, the worker and blocking pools, events and resources:
// the parts of the application that need no window system.
#include <atomic>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/main_queue.hpp"

namespace fw::detail {

// ---- main thread ---------------------------------------------------------------------

namespace {
// A default-made id belongs to no running thread, so is_main_thread() answers false everywhere
// until set_main_thread() has run.
std::atomic<std::thread::id> g_main_thread{};
}

void set_main_thread(std::thread::id id) { g_main_thread.store(id); }
bool is_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

MainQueue& main_queue() {
    static MainQueue queue;
    return queue;
}

void MainQueue::open(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    open_ = true;
    wake_pending_ = false;
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        wake_ = nullptr;
        dropped.swap(tasks_);
    }
    // Destroyed outside the lock: a dropped task may hold the last copy of a resolver.
}

// False means the queue is closed: the task is destroyed without running. wake_ is called with
// mutex_ held, so it may only schedule a drain for later, as wake_main_loop() does, and not run
// one itself.
bool MainQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    tasks_.push_back(std::move(task));
    // One wake serves a whole burst: three posts before the next drain call wake_ once, and that
    // drain runs all three.
    if (!wake_pending_) {
        wake_pending_ = true;
        wake_();
    }
    return true;
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the swap, so a task posted from here on lands in the
        // emptied queue and wakes the loop again.
        wake_pending_ = false;
        batch.swap(tasks_);
    }
    // Run without the lock, so a task may post further tasks; those wait for the next drain. A
    // close() in the meantime does not stop this batch.
    for (auto& task : batch) task();
}

// ---- pools -------------------------------------------------------------------------

WorkerPool::WorkerPool(unsigned threads) {
    // The detached threads use this and run() never returns, so the pool must live as long as they
    // do.
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { run(); }).detach();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        // Declared inside the loop, so a finished task's captures are freed before the thread
        // waits for the next one.
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !tasks_.empty(); });
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void BlockingPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A woken thread counts as idle until it takes its job, so idle_ is weighed against the whole
    // queue. With one idle thread and one job already waiting, a second job gives 1 < 2 and starts
    // a thread. At MAX_THREADS the job simply waits its turn.
    if (idle_ >= jobs_.size() || threads_ >= MAX_THREADS) {
        ready_.notify_one();
        return;
    }
    ++threads_;
    ++idle_;  // counts itself idle until it takes a job
    std::thread([this] { run(); }).detach();
}

void BlockingPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // False means the time ran out with the queue still empty. The lock is held through both
        // decrements, so submit() never counts on a thread that has decided to leave.
        if (!ready_.wait_for(lock, IDLE_TIMEOUT, [&] { return !jobs_.empty(); })) {
            --idle_;
            --threads_;
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        job();
        // Frees the job's captures while unlocked, so their destructors may call submit() and
        // nothing stays alive while the thread idles.
        job = nullptr;
        lock.lock();
        ++idle_;
    }
}

// ---- events --------------------------------------------------------------------------

std::uint64_t Emitter::listen_page(std::string event, std::string window_label, std::string callback) {
    std::lock_guard lock(mutex_);
    // Both lists draw from one counter, so an id names one listener at most and unlisten() can
    // search both.
    std::uint64_t id = next_++;
    pages_.push_back({id, std::move(event), std::move(window_label), std::move(callback)});
    return id;
}

std::uint64_t Emitter::listen_native(std::string event, std::function<void(const Json&)> handler) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_++;
    natives_.push_back({id, std::move(event), std::move(handler)});
    return id;
}

bool Emitter::unlisten(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto before = pages_.size() + natives_.size();
    std::erase_if(pages_, [&](const PageListener& l) { return l.id == id; });
    std::erase_if(natives_, [&](const NativeListener& l) { return l.id == id; });
    return pages_.size() + natives_.size() != before;
}

void Emitter::forget_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(pages_, [&](const PageListener& l) { return l.window_label == label; });
}

void Emitter::collect(std::string_view event, std::string_view target, std::vector<PageListener>& pages,
                      std::vector<std::function<void(const Json&)>>& natives) const {
    // Listeners are copied out, not called, so their handlers can later run without this lock and
    // may listen or unlisten. An empty target reaches every page listener of the event and the
    // native ones; a named window reaches only its own page listeners.
    std::lock_guard lock(mutex_);
    for (const auto& l : pages_)
        if (l.event == event && (target.empty() || l.window_label == target)) pages.push_back(l);
    if (target.empty())
        for (const auto& l : natives_)
            if (l.event == event) natives.push_back(l.handler);
}

// ---- resources ---------------------------------------------------------------------

std::uint64_t ResourceTable::add(std::shared_ptr<void> value, std::type_index type) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_++;
    items_.emplace(id, Item{std::move(value), type});
    return id;
}

bool ResourceTable::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return items_.erase(id) != 0;
}

}  // namespace fw::detail
