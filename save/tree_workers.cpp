#include "save/tree_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

namespace {

// Writing pages is bound by the file system (a create and a rename each),
// which gains little past a few threads; the walk feeds them from one
// thread; and the machine serves other requests meanwhile.
constexpr unsigned kMaxWorkers = 4;
// Pages waiting for a worker, per worker: each holds its document's lock.
constexpr size_t kQueuedPerWorker = 4;

}  // namespace

unsigned TreeWorkers::Count() {
    unsigned cores = std::thread::hardware_concurrency();
    // One core has nothing to share the pages with.
    if (cores < 2) return 0;
    return std::min(cores, kMaxWorkers);
}

TreeWorkers::TreeWorkers(SaveKW& owner) : owner_(owner) {}

TreeWorkers::~TreeWorkers() { Finish(); }

void TreeWorkers::Start() {
    started_ = true;
    const unsigned count = Count();
    if (count == 0) return;
    firstItemStat_ = owner_.itemStat;
    for (unsigned i = 0; i < count; ++i) pages_.push_back(owner_.MakeTreeWorker());
    // Only the walk's thread waits for locks, woken by SIGALRM (core/lock.h):
    // the workers never take that signal from it.
    sigset_t alarm, old;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &old);
    for (std::unique_ptr<SaveKW>& page : pages_) {
        try {
            SaveKW* p = page.get();
            threads_.emplace_back([this, p] { Work(*p); });
        } catch (const std::system_error&) {
            break;  // as many as the system gives; none: the owner goes on alone
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (threads_.empty()) return;
    inline_ = false;
    queueLimit_ = threads_.size() * kQueuedPerWorker;
}

void TreeWorkers::Submit(SaveKW::TreePage page) {
    if (inline_ && submitted_ > 0 && !started_) Start();
    ++submitted_;
    if (inline_) {
        owner_.GenerateTreePage(page);
        if (owner_.writeFailed) failed_ = true;
        return;
    }
    {
        std::unique_lock<std::mutex> hold(mutex_);
        jobTaken_.wait(hold, [this] { return queue_.size() < queueLimit_; });
        reports_.emplace_back();
        queue_.push_back(Job{reports_.size() - 1, std::move(page)});
    }
    jobReady_.notify_one();
}

void TreeWorkers::Fail(int error) {
    failed_ = true;
    if (inline_) {
        owner_.WriteFailed(error);
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    Report& report = reports_.emplace_back();
    report.done = true;
    report.failed = true;
    report.error = error;
    firstFailure_ = std::min(firstFailure_, reports_.size() - 1);
    while (doneBefore_ < reports_.size() && reports_[doneBefore_].done) ++doneBefore_;
    reported_.notify_all();
}

bool TreeWorkers::Failed() const {
    if (failed_ || inline_) return failed_;
    std::lock_guard<std::mutex> hold(mutex_);
    return firstFailure_ != static_cast<size_t>(-1);
}

void TreeWorkers::Work(SaveKW& page) {
    CurrentObject = &page;
    for (;;) {
        std::optional<Job> job;
        bool skip = false;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            jobReady_.wait(hold, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) break;
            job.emplace(std::move(queue_.front()));
            queue_.pop_front();
            // A page after a failure is one the walk would not have reached.
            skip = firstFailure_ < job->index;
        }
        jobTaken_.notify_one();

        Report report;
        if (!skip) {
            const size_t index = job->index;
            page.state = 0;
            page.writeFailed = false;
            page.failedErrno = 0;
            page.messageArg.clear();
            page.itemStatKnown = false;
            page.inheritItemStat = [this, index] { return ItemStatBefore(index); };
            page.pageGate = [this, index] { return TakeTurn(index); };
            page.GenerateTreePage(job->page);
            report.failed = page.writeFailed;
            report.error = page.failedErrno;
            report.badTemplate = page.state == 26;
            if (report.badTemplate) report.message = page.messageArg;
            report.itemStatKnown = page.itemStatKnown;
            report.itemStat = page.itemStat;
        }
        job->page.lock.Release();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            report.done = true;
            if (report.failed) firstFailure_ = std::min(firstFailure_, job->index);
            reports_[job->index] = std::move(report);
            while (doneBefore_ < reports_.size() && reports_[doneBefore_].done) ++doneBefore_;
        }
        reported_.notify_all();
    }
    CurrentObject = nullptr;
}

bool TreeWorkers::TakeTurn(size_t index) {
    std::unique_lock<std::mutex> hold(mutex_);
    reported_.wait(hold, [this, index] { return doneBefore_ >= index; });
    return firstFailure_ > index;
}

struct stat TreeWorkers::ItemStatBefore(size_t index) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Every page before this one was taken before it, so each of them is
    // done or being generated: the wait ends.
    for (size_t i = index; i-- > 0;) {
        reported_.wait(hold, [this, i] { return reports_[i].done; });
        if (reports_[i].itemStatKnown) return reports_[i].itemStat;
    }
    return firstItemStat_;
}

void TreeWorkers::Finish() {
    if (!threads_.empty()) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            closing_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        for (const Report& report : reports_) {
            if (report.failed) {
                owner_.WriteFailed(report.error);
                break;
            }
            if (report.badTemplate) {
                owner_.state = 26;
                owner_.messageArg = report.message;
            }
        }
        reports_.clear();
    }
}
