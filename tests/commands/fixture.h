#pragma once
// The publication of the command tests: "news", run from <tmp>/cgi, with the
// current login (or uid) as UID:, editor "ed", and a root titled "Root"
// whose resources are at /res.

#include <string>

#include "tests/support/publication.h"

namespace commands_test {

using harness::MaskTime;
using harness::Message;
using harness::RunningAsRoot;
using harness::StatusPage;

struct Publication : harness::Publication {
    explicit Publication(const std::string& uid = "") : harness::Publication("news", "cgi") {
        Config({{"UID:", uid.empty() ? harness::CurrentLogin() : uid}, {"Editor:", "ed"}});
        Root({{"ResourceURL:", "/res"}}, harness::Section("PROPERTIES", {{"Title:", "Root"}}));
    }
};

}  // namespace commands_test
