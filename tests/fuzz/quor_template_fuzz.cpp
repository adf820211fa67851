// The toolbox's template language over a small toolbox tree: the page's
// sources (all but Script, which would start a process per value), lists
// with and without a final line feed, CR LF lines and empty records, and an
// include directory that holds the input itself, so that an include of
// itself is met. The rendering must end, stay within its output limit, and
// never touch memory it does not own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/cgi.h"
#include "tests/fuzz/fuzz_support.h"
#include "toolbox/list_iterator.h"
#include "toolbox/quor_template.h"
#include "toolbox/quor_web_object.h"
#include "toolbox/template_sources.h"

namespace {

// Far below the build's limits, so each input stays quick; the bounds
// themselves are what is checked.
constexpr size_t kLimit = 1 << 18;
constexpr int kIncludes = 200;

void Put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

const std::string& Templates() {
    static const std::string dir = [] {
        const std::string root = fuzz::ScratchDir();
        const std::string tree = root + "/quor";
        Put(root + "/quor.conf", "@DEFAULT\n{\nQuorPath:" + tree + "\nGreeting:ahoj \xe8\n}\n");
        Put(tree + "/Config/links.od",
            "@TOP\n{\nTitle:Links {x}\n}\n@PROPERTIES\n{\nDescription:All %s links\n}\n"
            "@STATUS\n{\nTemplate7:seven.htmt\n}\n");
        Put(tree + "/Content/links.$$$", "a|First\nb|Second\n");
        Put(tree + "/Content/links.nolf", "a|1\nb|2\nc|3");
        Put(tree + "/Content/links.crlf", "a|1\r\nb|2\r\n\r\n");
        Put(tree + "/Content/links.gap", "a|1\n\nc|\xe8\n");
        Put(tree + "/Content/links.one", "a|1");
        Put(tree + "/Templates/part.htmt", "x($Module.Title){<%s>} forlist(){x($Item.1){%s,}}");
        cgi::PATH_INFO = "/links/TOP";
        cgi::REQUEST_METHOD = "GET";
        cgi::QUERY_STRING = "a=1&b=%e8";
        cgi::RequestData = "a=2&c=x+y";
        static std::unique_ptr<QuorWebObject> page = std::make_unique<QuorWebObject>(root);
        CurrentQuorObject = page.get();
        page->Init();
        return tree + "/Templates";
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = Templates();
    static const std::string path = dir + "/self.htmt";
    Put(path, std::string(reinterpret_cast<const char*>(data), size));
    std::string out;
    QuorTemplate t(path, &out);
    t.SetDirectory(dir);
    t.SetOutputLimit(kLimit);
    t.SetIncludeLimit(kIncludes);
    for (const ToolboxSource& s : kToolboxSources)
        if (std::string(s.name) != "Script") t.AddSource(s.name, s.callback);
    QuorIterator list;
    CurrentIterator = &list;
    t.iterator = &list;
    int result = t.Run();
    CurrentIterator = nullptr;
    FUZZ_CHECK(out.size() <= kLimit);
    FUZZ_CHECK(result == 0 || result == 1 || result == 255);
    for (char c : out) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) == 0xAA);
    return 0;
}
