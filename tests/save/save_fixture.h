#pragma once
// The publication of the save tests: "pub", run from <tmp>/cgi, with the
// tests' own login (or uid) as UID: and editor "eddie"; two templates with
// input items, documents on three levels; and what only save's responses
// hold: the generator banner of a page and the stored section text.

#include <string>

#include "tests/support/publication.h"

namespace save_test {

using harness::Entries;
using harness::Message;
using harness::Response;

struct Publication : harness::Publication {
    // The tree: / (template main), /a (author anna), /a/b (grants for gina:
    // Input:, Title:), /a/b/c, /locked (author anna, locked by petr).
    // globalExtra: more GLOBAL entries of the root content.od.
    explicit Publication(const Entries& globalExtra = {}, const std::string& uid = "");
};

// POST of form EDIT to save/pub as the toolbar sends it.
harness::Result Save(const std::string& lang, const Publication& pub, const std::string& user,
                     const std::string& data, const harness::Env& extra = {});

// out with the status line's time and the banner's date masked: "[TIME]"
// and "ver. 3.DATE".
std::string Mask(const std::string& out);

// A preview's response (EVENT 106): response with the sandbox policy in its
// HTTP header.
std::string Sandboxed(const std::string& response);

// The banner of a generated page with a masked date.
std::string Banner();

// The text of a section file as the store writes it: text and one NUL.
std::string Stored(const std::string& text);

}  // namespace save_test
