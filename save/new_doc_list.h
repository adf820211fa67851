#pragma once
// The publication's new-documents list, newsubdoc.od in the root directory:
// one virtual path per line, each ended by a line feed, the newest last.
// save (renaming), properties (the IsNewDocument flag) and remove keep it up
// to date through UpdateNewDocList alone.

#include <optional>
#include <string>
#include <string_view>

class WebObjectKW;

// Longest line the list holds; a longer entry or replacement is never written.
inline constexpr size_t kMaxNewDocLine = 255;

// The list line of a document: path, "/" unless path is one character, name.
std::string NewDocEntry(std::string_view articlePath, std::string_view articleName);

// Adds (remove false), removes (remove true, no replacement) or replaces
// (remove true, a replacement) the whole-line entry of the document named by
// articlePath and articleName. Add appends only when the entry is absent;
// remove and replace change the first whole-line match only and never add.
// The whole update runs under the list's lock (core/lock.h), from a fresh
// read to the atomic rename, so concurrent updates all keep their change;
// the caller must hold no other shared-file lock.
// False, with errno set, when the lock could not be had within its wait
// (EWOULDBLOCK), the file exists but cannot be read, or it had to be written
// and could not be; it then keeps its old bytes. Checks no rights: callers do.
bool UpdateNewDocList(std::string_view root, std::string_view articlePath,
                      std::string_view articleName, bool remove,
                      const std::optional<std::string>& replacement);

// The same for the document that page object page has located.
bool UpdateNewDocList(const WebObjectKW& page, bool remove,
                      const std::optional<std::string>& replacement);
