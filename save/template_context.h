#pragma once
// The editor's page-template interpreter: expands a template file
// (content.htmt) with the values and lists of the document that the save
// page object has loaded.
//
// Objects of the arguments: Article, Subdoc, Newdoc, Component, Superdoc,
// Global, CGIURL, CGIEvent. Loops: forsubdocuments, forsubdocumentsrev
// (marker nextsubdoc), forcomponents, foritemlist (nextelement),
// fornewdocuments (nextnewdoc). The statement syntax is TemplateEngine's.
//
//     std::string page = banner;
//     TemplateContext context(templatePath, &page);   // or no string: response
//     if (context.Run() == 255) ... template missing or malformed

#include <optional>
#include <string>
#include <string_view>

#include "core/template_syntax.h"

class SaveKW;

class TemplateContext : public TemplateEngine {
public:
    // Reads the template file whole (no text when it cannot be read). The
    // expansion is appended to output, or written to the response when output
    // is null. The page object is CurrentObject (a SaveKW).
    explicit TemplateContext(const std::string& path, std::string* output = nullptr);
    // The same with the page object given.
    TemplateContext(const std::string& path, std::string* output, SaveKW* page);

    // 255 when there is no text or a top-level statement is malformed; else
    // the result of the last top-level output statement (1 or 0), 0 when
    // there was none.
    int Run();

    const std::optional<std::string>& text() const { return *text_; }
    // 0-based turn of the running loop: 1 after construction, 0 after a loop.
    int loopIndex = 1;
    // Hidden items met so far in the running loop.
    int hiddenCount = 0;

protected:
    bool IsSpecial(std::string_view name) const override;
    std::optional<size_t> RunSpecial(std::string_view name, std::string_view level,
                                     size_t args) override;
    std::optional<TemplateValue> Resolve(std::string_view object,
                                         const std::optional<std::string>& attribute) override;

private:
    enum class LoopKind { kSubdocuments, kSubdocumentsReverse, kComponents, kNewDocuments, kItemList };
    class Turns;

    TemplateValue ResolveArticle(std::string_view attribute);
    TemplateValue ResolveSubdoc(std::string_view attribute);
    TemplateValue ResolveNewdoc(std::string_view attribute);
    TemplateValue ResolveComponent(std::string_view attribute);
    TemplateValue ResolveSuperdoc(std::string_view attribute);
    TemplateValue ResolveGlobal(std::string_view attribute);
    TemplateValue ResolveCgiUrl(std::string_view attribute);
    TemplateValue ResolveCgiEvent(std::string_view attribute);
    // Index of the current turn counting the items that were not hidden.
    std::string IndexText() const;
    std::optional<std::string> ItemProperty(std::string_view attribute) const;

    SaveKW* page_;
    std::optional<std::string> ownText_;         // read here when there is no page
    const std::optional<std::string>* text_;     // the page's copy, or ownText_
    bool inLoop_ = false;
};
