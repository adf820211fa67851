#pragma once
// The pages of a tree regeneration, generated on a few threads while the
// walk goes on. The walk (the request's own thread) locks and lists each
// document in its order and hands the page over with its lock held; a
// worker, with a page object of its own, generates it under that lock. The
// pages then take their place in the walk's order, each still under its
// lock, and what they report (a bad template, a failure) is applied to the
// request's page object in that order: the pages, messages and status are
// those of a walk in one thread, and a failure stops the tree where it
// stood.
//
//     TreeWorkers workers(*this);
//     ... workers.Submit(std::move(page)); ... if (workers.Failed()) stop ...
//     workers.Finish();

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/util.h"
#include "save/save_kw.h"

class TreeWorkers {
public:
    explicit TreeWorkers(SaveKW& owner);
    ~TreeWorkers();
    TreeWorkers(const TreeWorkers&) = delete;
    TreeWorkers& operator=(const TreeWorkers&) = delete;

    // The next page of the walk. The first is generated at once by the
    // owner itself (a tree of one page starts no thread); the workers start
    // with the second. Waits while enough pages are under way.
    void Submit(SaveKW::TreePage page);
    // The walk cannot go on (its errno): applied after the pages before it.
    void Fail(int error);
    // A page submitted so far, or the walk, failed: the walk stops.
    bool Failed() const;
    // Waits for every page, then applies what they reported to the owner.
    void Finish();

    // How many worker threads a regeneration uses on this machine.
    static unsigned Count();

private:
    struct Report {
        bool generated = false;  // the worker is done with it
        bool failed = false;
        int error = 0;
        bool badTemplate = false;
        std::string message;         // state 26: the link to the page
        bool itemStatKnown = false;  // the page ended with an item status of its own
        struct stat itemStat {};
        // The new page waiting for its turn, under its document's lock.
        PendingReplace pending;
        std::string path;
        DocumentLock lock;
    };
    struct Job {
        size_t index;
        SaveKW::TreePage page;
    };

    void Start();
    void Work(SaveKW& page);
    // Puts the generated pages in place in order, from the first one not yet
    // done, as far as they are generated, and takes in what they report; the
    // thread that finished a page does it, one thread at a time. hold holds
    // mutex_.
    void Retire(std::unique_lock<std::mutex>& hold);
    // The item status that page index starts with: the one the nearest page
    // before it that had one ended with (waits for those pages).
    struct stat ItemStatBefore(size_t index);
    // Page index may change its old page in place: every page before it is
    // done, none failed (waits for them).
    bool TakeTurn(size_t index);

    SaveKW& owner_;
    bool inline_ = true;  // no workers: the owner generates the page
    bool started_ = false;
    bool failed_ = false;  // the walk's own view (owner_.writeFailed inline)
    size_t submitted_ = 0;

    std::vector<std::unique_ptr<SaveKW>> pages_;  // one page object per worker
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable jobReady_;  // a job queued, or no more coming
    std::condition_variable reported_;  // a page generated or done
    std::deque<Job> queue_;
    size_t underWayLimit_ = 0;  // pages submitted and not yet done, at most
    bool closing_ = false;
    bool retiring_ = false;
    size_t firstFailure_ = static_cast<size_t>(-1);  // index of the first failure
    size_t doneBefore_ = 0;  // every page before this index is done
    // The pages not yet done, from index doneBefore_ on; never moved (a
    // deque keeps them in place).
    std::deque<Report> reports_;
    // What the pages done so far report, in order, up to the first failure.
    std::optional<int> failure_;
    std::optional<std::string> badTemplate_;  // the last one's link
    struct stat doneItemStat_ {};  // the last item status they ended with
};
