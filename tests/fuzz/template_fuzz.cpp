// The editor's template language, expanded by the save program's own
// interpreter over a small publication: documents on two levels, a hidden
// one, components, input items split at commas and a new-documents list.
// The expansion must end, stay within its output limit, and never touch
// memory it does not own.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/cgi.h"
#include "core/section_file.h"
#include "framework/web_object_kw.h"
#include "save/save_kw.h"
#include "save/template_context.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A limit far below the build's keeps each input quick; the bound itself is
// what is checked.
constexpr size_t kLimit = 1 << 18;

void Put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string Od(const std::string& sections) { return sections + '\0'; }

// The publication, made once per process.
const std::string& Root() {
    static const std::string root = [] {
        const std::string root = fuzz::ScratchDir() + "/pub";
        Put(root + "/content.od", Od("@GLOBAL\n{\nURL:/news\nMotto:Be {brief}\n}\n@PROPERTIES\n{\nTitle:Root\n"
                                     "ShowSubdocList:CHECKED\n}\n"));
        Put(root + "/newsubdoc.od", "/a\n/b\n/a/x\n/gone\n/");
        Put(root + "/photo.jpg", "12345");
        Put(root + "/a/content.od", Od("@PROPERTIES\n{\nTitle:A %s <b>\nInSubdocList:CHECKED\nShowSubdocList:CHECKED\n"
                                       "GenParagraphTag:CHECKED\n}\n@INPUT\n{\ncolors:red, green,,blue\nnone:\n}\n"));
        Put(root + "/a/content.txt", "Line1\nLine2\r\n\nEnd");
        Put(root + "/a/abstract.txt", "Abstract");
        Put(root + "/a/x/content.od", Od("@PROPERTIES\n{\nTitle:X\nInSubdocList:CHECKED\n}\n"));
        Put(root + "/b/content.od", Od("@PROPERTIES\n{\nTitle:B\nInSubdocList:yes\n}\n"));
        Put(root + "/h/content.od", Od("@PROPERTIES\n{\nTitle:Hidden\nInSubdocList:\n}\n"));
        cgi::SCRIPT_NAME = "/cgi-bin/kw/save";
        cgi::PATH_INFO = "/pub";
        cgi::REMOTE_USER = "anna";
        return root;
    }();
    return root;
}

// A page object located on /a as save locates it. A new one for each input:
// the page object keeps the templates it has read for the whole request.
std::unique_ptr<SaveKW> Page() {
    auto p = std::make_unique<SaveKW>();
    p->root = Root();
    p->rootProps = std::make_unique<SectionFile>(Root() + "/content.od");
    p->articlePath = "/";
    p->articleName = "a";
    p->SetDocumentDir("/", "a");
    p->LoadDocument();
    p->content = "Line1\nLine2";
    p->abstract = "Abstract";
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchDir() + "/t.htmt";
    const std::string text(reinterpret_cast<const char*>(data), size);
    Put(path, text);
    std::unique_ptr<SaveKW> page = Page();
    CurrentObject = page.get();
    std::string out;
    int result = 0;
    bool exceeded = false;
    {
        TemplateContext context(path, &out, page.get());
        // Each input is expanded, not a template read before (a text ends
        // at its first NUL).
        FUZZ_CHECK(context.text() && *context.text() == text.substr(0, text.find('\0')));
        context.SetOutputLimit(kLimit);
        result = context.Run();
        exceeded = context.Exceeded();
    }
    CurrentObject = nullptr;
    FUZZ_CHECK(out.size() <= kLimit);
    FUZZ_CHECK(result == 0 || result == 1 || result == 255);
    if (exceeded) FUZZ_CHECK(result == 255);
    return 0;
}
