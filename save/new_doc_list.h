#pragma once
// The publication's new-documents list, newsubdoc.od in the root directory:
// one virtual path per line, each ended by a line feed, the newest last.
// save (renaming), properties (the IsNewDocument flag) and remove keep it up
// to date through these operations alone. Every rewrite also drops the lines
// of documents that are gone (their status fails with ENOENT or ENOTDIR), so
// that a line a failed or killed request left behind does not stay.

#include <optional>
#include <string>
#include <string_view>

#include "core/lock.h"

class WebObjectKW;

// Longest line the list holds; a longer entry or replacement is never written.
inline constexpr size_t kMaxNewDocLine = 255;

// The list line of a document: path, "/" unless path is one character, name.
std::string NewDocEntry(std::string_view articlePath, std::string_view articleName);

// The list's lock (core/lock.h), for a change of the list made together with
// a change of the tree that its lines name (a rename): while it is held, no
// other request reads or rewrites the list. Released at the end of scope.
class NewDocListLock {
public:
    // Waits for the lock of root's list. False, with errno set (EWOULDBLOCK
    // when not had in time), when not held. The caller must hold no other
    // shared-file lock.
    bool Acquire(std::string_view root);
    // UpdateNewDocList below, under this lock (read fresh each time).
    bool Update(std::string_view articlePath, std::string_view articleName, bool remove,
                const std::optional<std::string>& replacement);
    // Drops the lines of documents that are gone, among them the line of
    // articlePath and articleName when that document is.
    bool ForgetGone(std::string_view articlePath, std::string_view articleName);
    // Writes the list back as it was before the first change made under this
    // lock: a rename undone gets its lines back whole, also those of the
    // documents below it, which its update dropped as gone. True when there
    // is nothing to put back; false, with errno set, when it cannot be.
    bool Restore();
    void Release() { lock_.Release(); }

private:
    // Remembers the list as it was before this lock's first change.
    void Changed(std::optional<std::string> before);

    std::string root_;
    SharedFileLock lock_;
    bool changed_ = false;
    std::optional<std::string> original_;  // none: there was no list
};

// Adds (remove false), removes (remove true, no replacement) or replaces
// (remove true, a replacement) the whole-line entry of the document named by
// articlePath and articleName. Add appends only when the entry is absent;
// remove and replace change the first whole-line match only and never add.
// The lines of other documents that are gone are dropped; the line written
// (added or replacing) is kept. The whole update runs under the list's lock
// (core/lock.h), from a fresh read to the atomic rename, so concurrent
// updates all keep their change; the caller must hold no other shared-file
// lock.
// False, with errno set, when the lock could not be had within its wait
// (EWOULDBLOCK), the file exists but cannot be read, or it had to be written
// and could not be; it then keeps its old bytes. Checks no rights: callers do.
bool UpdateNewDocList(std::string_view root, std::string_view articlePath,
                      std::string_view articleName, bool remove,
                      const std::optional<std::string>& replacement);

// The same for the document that page object page has located.
bool UpdateNewDocList(const WebObjectKW& page, bool remove,
                      const std::optional<std::string>& replacement);

// For a document found gone (a request on it failed with ENOENT or
// ENOTDIR): removes its line, as every rewrite removes the lines of gone
// documents, when the document is still gone under the list's lock; a
// document there again keeps its line. Result as for UpdateNewDocList.
bool ForgetGoneDocument(std::string_view root, std::string_view articlePath, std::string_view articleName);
bool ForgetGoneDocument(const WebObjectKW& page);
