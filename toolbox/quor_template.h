#pragma once
// The toolbox's template engine: the statement syntax of TemplateEngine with
// named variable sources registered at run time, one list loop ("forlist",
// driven by an MListIterator) and "include" of another template file.
//
// Every byte from 0x80 up, in the template text and in every value, is
// replaced through the code table.
//
//     QuorTemplate page(path);              // or (path, &text) to render into text
//     page.SetDirectory(templatesDir);      // where "include" looks
//     page.AddSource("Module", SourceModule);
//     page.iterator = &listIterator;        // what "forlist" walks
//     page.Run();

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/template_syntax.h"

class MListIterator;

// The value of key for a source, or none. flag is 0 on entry; a source sets
// it to 1 to have the value's newlines written as "<BR>".
using SourceCallback = std::optional<std::string> (*)(const std::string& key, int* flag);

struct TemplateSource {
    std::string name;
    SourceCallback callback = nullptr;
};

class QuorTemplate : public TemplateEngine {
public:
    static constexpr int kMaxSources = 30;
    // Longest source name and key token; a longer one fails its argument.
    static constexpr size_t kMaxTokenLength = 31;
    // Longest include path (directory, "/", file name); longer renders nothing.
    static constexpr size_t kMaxIncludePath = 255;
    // The page is level 0; an include deeper than this renders nothing.
    static constexpr int kMaxIncludeLevel = 16;
    // Includes one rendering performs at all levels together; the later ones
    // render nothing. Keeps a template that includes itself several times
    // from multiplying without end.
    static constexpr int kMaxIncludes = 100000;

    // Reads the template file whole (no text when it cannot be read) and
    // transliterates it. The expansion is appended to output, or written to
    // the response when output is null. Registers CGI, FORM and QUERY.
    explicit QuorTemplate(const std::string& path, std::string* output = nullptr);

    // 0 and nothing registered when name or callback is null, the name is
    // longer than kMaxTokenLength, or kMaxSources are registered; else 1.
    int AddSource(const char* name, SourceCallback callback);
    void SetDirectory(const std::string& dir);
    // Fewer includes for this rendering than kMaxIncludes.
    void SetIncludeLimit(int includes) { *includesLeft_ = includes; }
    // 255 when there is no text; else the result of processing it.
    int Run();

    const std::optional<std::string>& text() const { return text_; }
    const std::optional<std::string>& directory() const { return directory_; }
    int sourceCount() const { return sourceCount_; }
    const TemplateSource& source(int i) const { return sources_[static_cast<size_t>(i)]; }

    // What "forlist" walks; not owned, none at construction. Shared with
    // included templates.
    MListIterator* iterator = nullptr;
    // 0-based element of the running "forlist": 1 after construction, 0
    // after every "forlist".
    int listIndex = 1;

protected:
    bool IsSpecial(std::string_view name) const override;
    std::optional<size_t> RunSpecial(std::string_view name, std::string_view level,
                                     size_t args) override;
    std::optional<TemplateValue> Resolve(std::string_view object,
                                         const std::optional<std::string>& attribute) override;

private:
    class ListTurns;
    // An included template: writes on where its parent is, and shares its
    // include budget.
    QuorTemplate(const std::string& path, TemplateOutput output, int includeLevel, int* includesLeft);

    std::optional<size_t> ForList(std::string_view level, size_t args);
    std::optional<size_t> Include(std::string_view level, size_t args);

    std::optional<std::string> text_;
    std::optional<std::string> directory_;
    std::array<TemplateSource, kMaxSources> sources_;
    int sourceCount_ = 0;
    int includeLevel_ = 0;
    int includes_ = kMaxIncludes;  // the page's budget; included templates share it
    int* includesLeft_;
    bool inList_ = false;
};

// Asked, when set, before any template file is read (a page, an included
// one): false leaves the template without text, so it renders nothing.
extern bool (*QuorTemplateFileCheck)(const std::string& path);

// The built-in sources.
// CGI: the environment variable named key.
std::optional<std::string> SourceCgi(const std::string& key, int* flag);
// FORM: the form field key of the request data (body or QUERY_STRING).
std::optional<std::string> SourceForm(const std::string& key, int* flag);
// QUERY: the field key of QUERY_STRING.
std::optional<std::string> SourceQuery(const std::string& key, int* flag);
