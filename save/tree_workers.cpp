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
// Pages under way (each holds its document's lock until it is in place),
// per worker.
constexpr size_t kUnderWayPerWorker = 16;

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
    doneItemStat_ = owner_.itemStat;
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
    underWayLimit_ = threads_.size() * kUnderWayPerWorker;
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
        reported_.wait(hold, [this] { return reports_.size() < underWayLimit_; });
        reports_.emplace_back();
        queue_.push_back(Job{doneBefore_ + reports_.size() - 1, std::move(page)});
    }
    jobReady_.notify_one();
}

void TreeWorkers::Fail(int error) {
    failed_ = true;
    if (inline_) {
        owner_.WriteFailed(error);
        return;
    }
    std::unique_lock<std::mutex> hold(mutex_);
    Report& report = reports_.emplace_back();
    report.generated = true;
    report.failed = true;
    report.error = error;
    firstFailure_ = std::min(firstFailure_, doneBefore_ + reports_.size() - 1);
    Retire(hold);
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

        Report report;
        const size_t index = job->index;
        if (!skip) {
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
            report.pending = std::move(page.pendingPage);
            report.path = std::move(page.pendingPath);
        }
        report.lock = std::move(job->page.lock);
        job.reset();
        std::unique_lock<std::mutex> hold(mutex_);
        report.generated = true;
        if (report.failed) firstFailure_ = std::min(firstFailure_, index);
        // Not done before it is generated: still in the list.
        reports_[index - doneBefore_] = std::move(report);
        Retire(hold);
    }
    CurrentObject = nullptr;
}

void TreeWorkers::Retire(std::unique_lock<std::mutex>& hold) {
    // Another thread is at it: it takes this page too when it comes to it.
    if (retiring_) {
        reported_.notify_all();
        return;
    }
    retiring_ = true;
    while (!reports_.empty() && reports_.front().generated) {
        const size_t index = doneBefore_;
        Report& report = reports_.front();
        // Pages after a failure keep their old bytes.
        const bool inTurn = firstFailure_ > index;
        if (report.pending.pending() || report.lock.held()) {
            PendingReplace pending = std::move(report.pending);
            DocumentLock lock = std::move(report.lock);
            hold.unlock();
            int error = 0;
            if (!inTurn) {
                pending.Drop();
            } else if (!SaveKW::CommitPage(pending, report.path)) {
                error = errno;
            }
            lock.Release();
            hold.lock();
            if (error != 0) {
                report.failed = true;
                report.error = error;
                firstFailure_ = std::min(firstFailure_, index);
            }
        }
        if (!failure_) {
            if (report.failed) failure_ = report.error;
            else if (report.badTemplate) badTemplate_ = std::move(report.message);
        }
        if (report.itemStatKnown) doneItemStat_ = report.itemStat;
        reports_.pop_front();
        ++doneBefore_;
    }
    retiring_ = false;
    reported_.notify_all();
}

bool TreeWorkers::TakeTurn(size_t index) {
    std::unique_lock<std::mutex> hold(mutex_);
    reported_.wait(hold, [this, index] { return doneBefore_ >= index; });
    return firstFailure_ > index;
}

struct stat TreeWorkers::ItemStatBefore(size_t index) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Every page before this one was taken before it, so each of them is
    // generated or being generated: the waits end. Once the pages looked at
    // are done, the last status of those done is the nearest one.
    for (size_t i = index; i-- > 0;) {
        reported_.wait(hold, [this, i] { return i < doneBefore_ || reports_[i - doneBefore_].generated; });
        if (i < doneBefore_) break;
        const Report& report = reports_[i - doneBefore_];
        if (report.itemStatKnown) return report.itemStat;
    }
    return doneItemStat_;
}

void TreeWorkers::Finish() {
    if (threads_.empty()) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closing_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    // Every page was generated and done by the thread that finished it.
    if (badTemplate_) {
        owner_.state = 26;
        owner_.messageArg = std::move(*badTemplate_);
    }
    if (failure_) owner_.WriteFailed(*failure_);
}
