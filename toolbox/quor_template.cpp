#include "toolbox/quor_template.h"

#include <cstdlib>

#include "core/cgi.h"
#include "core/util.h"
#include "toolbox/list_iterator.h"

namespace {

constexpr std::string_view kForList = "forlist";
constexpr std::string_view kInclude = "include";
constexpr int kBuiltinSources = 3;

// Values are C strings to a template: a NUL ends them. Then every high byte
// goes through the code table.
std::optional<std::string> Transliterated(std::optional<std::string> value) {
    if (!value) return value;
    size_t nul = value->find('\0');
    if (nul != std::string::npos) value->resize(nul);
    ConvertHighBytes(*value);
    return value;
}

std::optional<std::string> FieldOf(const std::string& key, const std::optional<std::string>& data) {
    return FormValue(key + "=", data);
}

}  // namespace

std::optional<std::string> SourceCgi(const std::string& key, int*) {
    const char* v = std::getenv(key.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> SourceForm(const std::string& key, int*) {
    return FieldOf(key, cgi::RequestData);
}

std::optional<std::string> SourceQuery(const std::string& key, int*) {
    return FieldOf(key, cgi::QUERY_STRING);
}

bool (*QuorTemplateFileCheck)(const std::string& path) = nullptr;

QuorTemplate::QuorTemplate(const std::string& path, std::string* output)
    : QuorTemplate(path, TemplateOutput(output), 0, nullptr) {}

QuorTemplate::QuorTemplate(const std::string& path, TemplateOutput output, int includeLevel, int* includesLeft)
    : TemplateEngine(output),
      includeLevel_(includeLevel),
      includesLeft_(includesLeft ? includesLeft : &includes_) {
    AddSource("CGI", SourceCgi);
    AddSource("FORM", SourceForm);
    AddSource("QUERY", SourceQuery);
    if (QuorTemplateFileCheck != nullptr && !QuorTemplateFileCheck(path)) return;
    text_ = ReadFile(path);
    if (text_) ConvertHighBytes(*text_);
}

int QuorTemplate::AddSource(const char* name, SourceCallback callback) {
    if (!name || !callback || sourceCount_ >= kMaxSources) return 0;
    std::string_view n(name);
    if (n.size() > kMaxTokenLength) return 0;
    sources_[static_cast<size_t>(sourceCount_++)] = TemplateSource{std::string(n), callback};
    return 1;
}

void QuorTemplate::SetDirectory(const std::string& dir) { directory_ = dir; }

int QuorTemplate::Run() {
    if (!text_) return 255;
    return Process(*text_);
}

bool QuorTemplate::IsSpecial(std::string_view name) const {
    return tpl::NameIs(name, kForList) || tpl::NameIs(name, kInclude);
}

std::optional<size_t> QuorTemplate::RunSpecial(std::string_view name, std::string_view level, size_t args) {
    if (name == kForList) return ForList(level, args);
    return Include(level, args);
}

std::optional<TemplateValue> QuorTemplate::Resolve(std::string_view object,
                                                   const std::optional<std::string>& attribute) {
    // Over-long tokens are refused whole, never cut into another name.
    if (object.size() > kMaxTokenLength) return std::nullopt;
    if (attribute && attribute->size() > kMaxTokenLength) return std::nullopt;
    bool found = false;
    TemplateValue value;
    for (int i = 0; i < sourceCount_; ++i) {
        const TemplateSource& s = sources_[static_cast<size_t>(i)];
        if (s.name != object) continue;
        found = true;
        // Without a key token no source is asked: an absent value.
        if (!attribute) {
            value = TemplateValue{};
            continue;
        }
        int flag = 0;
        value.text = Transliterated(s.callback(*attribute, &flag));
        value.breaks = flag != 0;
    }
    if (!found) return std::nullopt;
    return value;
}

// One "forlist": asks the iterator for each element; an element answered 2
// takes its segment unprocessed, and the loop ends when the iterator answers
// 0 with the cursor at the start of the body.
class QuorTemplate::ListTurns : public TemplateEngine::LoopTurns {
public:
    ListTurns(QuorTemplate& t, MListIterator& it) : t_(t), it_(it) {}
    bool Done(int, bool) override { return false; }
    Turn Begin(int index, bool atStart) override {
        t_.listIndex = index;
        int r = it_.Next(index);
        if (r == 0 && atStart) return Turn::kStop;
        return r == 2 ? Turn::kSkip : Turn::kProcess;
    }
    void End(int index) override { it_.AfterElement(index); }

private:
    QuorTemplate& t_;
    MListIterator& it_;
};

std::optional<size_t> QuorTemplate::ForList(std::string_view level, size_t args) {
    std::optional<LoopHeader> header = ParseLoop(level, args, false);
    if (!header) return std::nullopt;
    // There is one iterator: a "forlist" inside a "forlist" walks its own
    // list, after which the outer one finds its list ended.
    const bool nested = inList_;
    const int outerIndex = listIndex;
    MListIterator* it = iterator;
    bool opened = it && it->Open(header->argument) != 0;
    listIndex = 0;
    if (opened) {
        inList_ = true;
        ListTurns turns(*this, *it);
        RunSegments(header->body, "nextelement", turns);
        it->Close();
        inList_ = nested;
    }
    listIndex = nested ? outerIndex : 0;
    return header->end;
}

std::optional<size_t> QuorTemplate::Include(std::string_view level, size_t args) {
    std::optional<Argument> arg = ParseArgument(level, args);
    if (!arg) return std::nullopt;
    if (arg->text.empty() || !directory_ || includeLevel_ >= kMaxIncludeLevel || *includesLeft_ <= 0)
        return arg->end;
    std::string path = *directory_ + "/" + arg->text;
    if (path.size() > kMaxIncludePath) return arg->end;
    --*includesLeft_;
    QuorTemplate child(path, output, includeLevel_ + 1, includesLeft_);
    for (int i = kBuiltinSources; i < sourceCount_; ++i) {
        const TemplateSource& s = sources_[static_cast<size_t>(i)];
        child.AddSource(s.name.c_str(), s.callback);
    }
    child.iterator = iterator;
    child.directory_ = directory_;
    child.Run();
    // What the child wrote counts as the parent's own output.
    output = child.output;
    return arg->end;
}
