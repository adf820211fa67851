/*
 * Feeds the template engine from a SaveKW page object: it fetches the template text, runs the
 * loops over documents, components and items, and turns an object and attribute pair into a value.
 * Run hands the text to the engine, whose loops come back through RunSpecial and whose references
 * come back through Resolve. The page holds one item list and one current item, so a loop turn
 * must load its item before the resolvers read it. loopIndex and hiddenCount tie the two sides
 * together: the turns set them, and the resolvers use them to pick the list entry and number it.
 */
#include "save/template_context.h"

#include <sys/stat.h>

#include <ctime>

#include "core/util.h"
#include "framework/web_object_kw.h"
#include "save/save_kw.h"

namespace {

constexpr std::string_view kForSubdocuments = "forsubdocuments";
constexpr std::string_view kForSubdocumentsRev = "forsubdocumentsrev";
constexpr std::string_view kForComponents = "forcomponents";
constexpr std::string_view kForNewDocuments = "fornewdocuments";
constexpr std::string_view kForItemList = "foritemlist";

// localtime_r fills a struct owned by the caller, so page objects on several worker threads do not
// overwrite each other's result as they could with localtime.
std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// An empty optional stays distinct from an empty string here: the first is an absent value, the
// second a present one without text. In this code only the article's content and abstract pass
// breaks.
TemplateValue Value(std::optional<std::string> text, bool breaks = false) {
    return TemplateValue{std::move(text), breaks};
}

// Section-file keys carry their colon, so the attribute Title is looked up as "Title:".
std::string PropertyKey(std::string_view attribute) {
    std::string key(attribute);
    key += ':';
    return key;
}

}  // namespace

// The cast gives null when the current object is not a SaveKW; the context then works without a
// page.
TemplateContext::TemplateContext(const std::string& path, std::string* output)
    : TemplateContext(path, output, dynamic_cast<SaveKW*>(CurrentObject)) {}

// text_ points either at ownText_ or at text kept by the page. In the second case the page must
// outlive this context, because the parse cache belongs to it as well.
TemplateContext::TemplateContext(const std::string& path, std::string* output, SaveKW* page)
    : TemplateEngine(TemplateOutput(output)), page_(page), text_(&ownText_) {
    if (page_) {
        SaveKW::ReadTemplate& read = page_->Template(path);
        text_ = read.text;
        UseParseCache(&read.parsed);
    } else {
        // Without a page there is no shared text or parse cache, so the file is read for this
        // context alone.
        ownText_ = ReadFile(path);
    }
}

// Gives 255 when the template could not be read; an empty but readable template still goes through
// Process.
int TemplateContext::Run() {
    if (!*text_) return 255;
    return Process(**text_);
}

bool TemplateContext::IsSpecial(std::string_view name) const {
    return tpl::NameIs(name, kForSubdocuments) || tpl::NameIs(name, kForSubdocumentsRev) ||
           tpl::NameIs(name, kForComponents) || tpl::NameIs(name, kForNewDocuments) ||
           tpl::NameIs(name, kForItemList);
}

// One loop's turns: asks the page object for each item and frees the items
// of the subdocument and new-document loops after their segments.
class TemplateContext::Turns : public TemplateEngine::LoopTurns {
public:
    Turns(TemplateContext& context, LoopKind kind, int count, std::string_view dir)
        : context_(context), kind_(kind), count_(count), dir_(dir) {}

    // The count alone does not end the loop: a started cycle of segments is finished first. With 4
    // items, none hidden, and 3 segments, turns 0 to 5 run and the loop stops at 6, so turns 4 and
    // 5 have no list entry. An empty list stops at turn 0.
    bool Done(int index, bool atStart) override { return index >= count_ && atStart; }

    Turn Begin(int index, bool) override {
        // Set before the item is loaded, since the resolvers find the current entry through it.
        context_.loopIndex = index;
        SaveKW& page = *context_.page_;
        switch (kind_) {
        case LoopKind::kSubdocuments:
        case LoopKind::kSubdocumentsReverse:
            // Zero means hidden. Turns past the end of the list get 1 and are processed with
            // cleared item data, which lets the last cycle complete.
            if (page.LoadSubdocument(index, dir_) == 0) {
                // Counted so that the printed index runs on without a gap over hidden entries.
                ++context_.hiddenCount;
                return Turn::kHidden;
            }
            break;
        case LoopKind::kComponents:
            page.StatComponent(index);
            break;
        case LoopKind::kNewDocuments:
            page.LoadNewDocument(index);
            break;
        // Nothing to load: such an item is just its entry in the page's list, read by index when
        // Component.Name is resolved.
        case LoopKind::kItemList:
            break;
        }
        return Turn::kProcess;
    }

    void End(int) override {
        if (kind_ == LoopKind::kSubdocuments || kind_ == LoopKind::kSubdocumentsReverse ||
            kind_ == LoopKind::kNewDocuments)
            context_.page_->FreeSubdocument();
    }

private:
    TemplateContext& context_;
    LoopKind kind_;
    int count_;
    // A view into the loop header's argument, so this object must not outlive the header that
    // RunSpecial holds.
    std::string_view dir_;
};

// Runs one whole loop and returns the header's end position, or nothing when the header does not
// parse; in that case neither the page's list nor the loop state has been touched.
std::optional<size_t> TemplateContext::RunSpecial(std::string_view name, std::string_view level, size_t args) {
    LoopKind kind;
    std::string_view marker = "nextsubdoc";
    if (name == kForSubdocuments) {
        kind = LoopKind::kSubdocuments;
    } else if (name == kForSubdocumentsRev) {
        kind = LoopKind::kSubdocumentsReverse;
    } else if (name == kForComponents) {
        kind = LoopKind::kComponents;
        marker = "nextelement";
    } else if (name == kForNewDocuments) {
        kind = LoopKind::kNewDocuments;
        marker = "nextnewdoc";
    } else {
        // Any name not matched above lands here, so a new loop name needs its own branch as well
        // as an entry in IsSpecial.
        kind = LoopKind::kItemList;
        marker = "nextelement";
    }
    std::optional<LoopHeader> header = ParseLoop(level, args, kind == LoopKind::kNewDocuments);
    if (!header) return std::nullopt;

    // A loop inside a loop body runs over its own list; the enclosing loop
    // then goes on with its own turn and hidden count (over an emptied list).
    const int outerIndex = loopIndex;
    const int outerHidden = hiddenCount;
    const bool nested = inLoop_;
    // Without a page the body produces nothing, but the end position is still returned, so the
    // loop is consumed.
    if (page_) {
        int count = 0;
        switch (kind) {
        case LoopKind::kSubdocuments: count = page_->LoadSubdocumentList(header->argument, false); break;
        case LoopKind::kSubdocumentsReverse: count = page_->LoadSubdocumentList(header->argument, true); break;
        case LoopKind::kComponents: count = page_->LoadComponentList(); break;
        case LoopKind::kNewDocuments: count = page_->LoadNewDocumentList(); break;
        case LoopKind::kItemList: count = page_->LoadItemList(header->argument); break;
        }
        loopIndex = 0;
        hiddenCount = 0;
        inLoop_ = true;
        Turns turns(*this, kind, count, header->argument);
        RunSegments(header->body, marker, turns);
        // The list is dropped only after the last turn, because names and paths are looked up in
        // it by index during the segments.
        page_->FreeItemList();
    }
    inLoop_ = nested;
    if (nested) {
        loopIndex = outerIndex;
        hiddenCount = outerHidden;
    } else {
        loopIndex = 0;
    }
    return header->end;
}

// Distinguishes two kinds of nothing: no result at all for an unknown object name, and an absent
// value for a known object that lacks an attribute or a page. The resolvers dereference page_
// unchecked and rely on this test.
std::optional<TemplateValue> TemplateContext::Resolve(std::string_view object,
                                                      const std::optional<std::string>& attribute) {
    using Resolver = TemplateValue (TemplateContext::*)(std::string_view);
    Resolver resolver = nullptr;
    if (object == "Article") resolver = &TemplateContext::ResolveArticle;
    else if (object == "Subdoc") resolver = &TemplateContext::ResolveSubdoc;
    else if (object == "Newdoc") resolver = &TemplateContext::ResolveNewdoc;
    else if (object == "Component") resolver = &TemplateContext::ResolveComponent;
    else if (object == "Superdoc") resolver = &TemplateContext::ResolveSuperdoc;
    else if (object == "Global") resolver = &TemplateContext::ResolveGlobal;
    else if (object == "CGIURL") resolver = &TemplateContext::ResolveCgiUrl;
    else if (object == "CGIEvent") resolver = &TemplateContext::ResolveCgiEvent;
    if (!resolver) return std::nullopt;
    // No attribute token, or no document to read from: an absent value.
    if (!attribute || !page_) return TemplateValue{};
    return (this->*resolver)(*attribute);
}

// Turns the 0-based turn into a 1-based number among the visible items: at turn 4 with 2 hidden
// before it, 4 - 2 + 1 gives 3.
std::string TemplateContext::IndexText() const { return std::to_string(loopIndex - hiddenCount + 1); }

std::optional<std::string> TemplateContext::ItemProperty(std::string_view attribute) const {
    return page_->GetItemProperty("PROPERTIES", PropertyKey(attribute));
}

// The fixed names are tried first, so a property called, say, Date cannot be reached through
// Article; any other name is read from the PROPERTIES section.
TemplateValue TemplateContext::ResolveArticle(std::string_view a) {
    SaveKW& page = *page_;
    if (a == "Time") return Value(page.GetArticleTime());
    if (a == "Date") return Value(page.GetArticleDate());
    if (a == "ISODate") return Value(page.GetArticleISODate());
    if (a == "Content") return Value(page.content, page.UsesParagraphTags());
    if (a == "Abstract") return Value(page.abstract, page.UsesParagraphTags());
    if (a == "VirtualPath") return Value(page.articlePath);
    if (a == "BaseURL") return Value(page.GetBaseURL());
    // An empty name is given out as a single blank, not as an empty string.
    if (a == "Name") return Value(page.articleName.empty() ? std::string(" ") : page.articleName);
    return Value(page.GetArticleProperty("PROPERTIES", PropertyKey(a)));
}

TemplateValue TemplateContext::ResolveSubdoc(std::string_view a) {
    SaveKW& page = *page_;
    if (a == "Time") return Value(page.GetItemTime());
    if (a == "Date") return Value(page.GetItemDate());
    if (a == "ISODate") return Value(page.GetItemISODate());
    if (a == "Index") return Value(IndexText());
    std::optional<std::string> v;
    if (a == "Name") {
        if (const std::string* name = page.GetSubdocName(loopIndex)) v = *name;
    } else if (a == "Content") {
        // The item's text is read from disk only when a template asks for it.
        v = page.ItemContent();
    } else if (a == "Abstract") {
        v = page.ItemAbstract();
    }
    // Reached for other attributes, but also when a name or text is absent: an item without a
    // content file falls back to its "Content:" property.
    if (!v) v = ItemProperty(a);
    return Value(std::move(v));
}

TemplateValue TemplateContext::ResolveNewdoc(std::string_view a) {
    SaveKW& page = *page_;
    // These come from the current item's data, which both kinds of loop load into the same place.
    if (a == "Time" || a == "Date" || a == "ISODate" || a == "Index" || a == "Content" || a == "Abstract")
        return ResolveSubdoc(a);
    std::optional<std::string> v;
    if (a == "FullVirtualPath" || a == "Name" || a == "VirtualPath") {
        if (const std::string* path = page.GetNewdocPath(loopIndex)) {
            // Splits at the last slash: "/news/item" gives Name "item" and VirtualPath "/news".
            // For "/item" the VirtualPath stays "/item", as cutting at position 0 would leave
            // nothing. Without a slash the Name is empty yet present, so the property fallback
            // below is not used.
            size_t slash = path->rfind('/');
            if (a == "FullVirtualPath")
                v = *path;
            else if (a == "Name")
                v = slash == std::string::npos ? std::string() : path->substr(slash + 1);
            else
                v = slash == std::string::npos || slash == 0 ? *path : path->substr(0, slash);
        }
    }
    if (!v) v = ItemProperty(a);
    return Value(std::move(v));
}

TemplateValue TemplateContext::ResolveComponent(std::string_view a) {
    SaveKW& page = *page_;
    if (a == "Name") return Value(page.GetItemName(loopIndex));
    // Unknown attributes leave before the file status is requested; unlike documents, components
    // have no properties to fall back on.
    if (a != "Size" && a != "Time" && a != "Date" && a != "Index") return {};
    const struct stat* st = page.GetItemStat(loopIndex);
    // Without a status all four attributes are absent, Index included.
    if (!st) return {};
    if (a == "Size") return Value(std::to_string(static_cast<long long>(st->st_size)));
    if (a == "Time") return Value(TimeText(LocalTime(st->st_mtime)));
    if (a == "Date") return Value(DateText(LocalTime(st->st_mtime)));
    return Value(IndexText());
}

TemplateValue TemplateContext::ResolveSuperdoc(std::string_view a) {
    if (a == "Title") return Value(page_->GetSuperdocTitle());
    return {};
}

TemplateValue TemplateContext::ResolveGlobal(std::string_view a) {
    if (a == "NewsURL") {
        // When the page has no such URL, the lookup goes on to the global key "NewsURL:".
        if (std::optional<std::string> url = page_->GetNewsURL()) return Value(std::move(url));
    }
    return Value(page_->GetGlobal(PropertyKey(a)));
}

TemplateValue TemplateContext::ResolveCgiUrl(std::string_view a) {
    if (a == "Edit") return Value(page_->GetEditURL());
    return {};
}

TemplateValue TemplateContext::ResolveCgiEvent(std::string_view a) {
    if (a == "Edit") return Value(page_->GetEditEvent());
    return {};
}
