#pragma once
// The statement syntax shared by the editor's page templates and the
// toolbox's templates: statement finding, arguments with "$" and "&", bodies
// in one of three bracket pairs with "%s" and "%%", else parts, and loops
// whose bodies are cut into segments by a marker statement.
//
// A template is a series of statements; text between statements is never
// written:
//     NAME ( ARGUMENTS ) OPEN BODY CLOSE [ else? OPEN BODY2 CLOSE ]
// The engine knows no objects and no loops of its own. A concrete template
// type derives from TemplateEngine and supplies them through three hooks:
// IsSpecial/RunSpecial for its loops (and any other statement with a
// reserved NAME) and Resolve for the OBJECT.ATTRIBUTE of an argument.
// ParseLoop, ParseArgument and RunSegments do the shared work of a loop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tpl {

// Opening brackets and, at the same index, their closing brackets.
inline constexpr std::string_view kOpenBrackets = "{[<";
inline constexpr std::string_view kCloseBrackets = "}]>";
// Characters of a NAME that take part in the comparison with a reserved word.
inline constexpr size_t kMaxNameLength = 19;
// Loops met inside loop bodies deeper than this end their level as malformed.
inline constexpr int kMaxLoopDepth = 32;

bool IsOpenBracket(char c);
// The closing bracket of an opening one; 0 for any other character.
char ClosingBracket(char open);

// True when NAME is the reserved word: compared whole, case-sensitive. A NAME
// longer than kMaxNameLength is never a reserved word.
bool NameIs(std::string_view name, std::string_view word);

struct Command {
    std::string name;  // first to last non-blank character before "("
    size_t args = 0;   // first non-blank after "(" (the end when "(" is last)
};
// The next statement of the level from pos, or none when the rest holds only
// blanks, or an opening bracket or the end comes before any "(".
std::optional<Command> NextCommand(std::string_view level, size_t pos);

// Number of "$" and "&" from args up to the first ")" (or the end).
int CountArgs(std::string_view level, size_t args);

struct Token {
    std::string text;
    size_t end = 0;  // position after the token; on its cut blanks, if any
};
// The name at pos up to the first ".", "," or ")". None when the end of the
// level or `open` comes first. When a space precedes the terminator the
// trailing blanks are cut, and `end` rests on them.
std::optional<Token> ReadToken(std::string_view level, size_t pos, char open);

struct Marker {
    size_t begin = 0;  // start of the marker word
    size_t end = 0;    // just after its ")"
};
// The segment marker word "()" in text from cursor (blanks allowed between
// the word and "(" and inside the parentheses). The word is searched as plain
// text; an occurrence followed by neither "(" nor a bracket is passed over;
// a candidate whose parentheses hold anything means no marker at all.
std::optional<Marker> FindCommand(std::string_view text, size_t cursor, std::string_view word);

}  // namespace tpl

// Where an expansion goes: appended to a string (a page being built), or the
// response when no string is given. An expansion is bounded: once the bytes
// written and the loop turns taken (each turn counts as kTurnCost bytes, so
// a loop that writes nothing, or loads a document per turn, is bounded as
// well) would pass the limit, nothing more is written and the engine stops. The default limit is the build setting
// KORVANE_MAX_PAGE_BYTES.
class TemplateOutput {
public:
    explicit TemplateOutput(std::string* buffer = nullptr, size_t limit = kDefaultLimit)
        : buffer_(buffer), limit_(limit) {}
    void Write(std::string_view text);
    // One loop turn, counted against the limit.
    void CountTurn();
    // The limit was passed: what was written is incomplete.
    bool Exceeded() const { return exceeded_; }
    void SetLimit(size_t limit) { limit_ = limit; }

    static const size_t kDefaultLimit;
    // What one loop turn counts for: 16 MiB allow a million turns.
    static constexpr size_t kTurnCost = 16;

private:
    bool Take(size_t amount);

    std::string* buffer_;
    size_t limit_;
    size_t used_ = 0;
    bool exceeded_ = false;
};

// The value an argument's OBJECT.ATTRIBUTE names: none is an absent value
// ("$" then gives "", "&" makes the statement false). breaks asks for the
// value's newlines to be written as "<BR>".
struct TemplateValue {
    std::optional<std::string> text;
    bool breaks = false;
};

// What the engine found where in a text that stays in memory, unchanged,
// for as long as the cache is used (a template read once per request): with
// it each statement, loop and segment marker of the text is found and parsed
// once, however many pages expand it. Entries are keyed by the address of
// the text they were found in.
class TemplateParseCache {
private:
    friend class TemplateEngine;
    struct Key {
        const char* level;
        size_t size;
        size_t pos;
        const void* extra;  // what else the result depends on
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            size_t h = std::hash<const void*>()(k.level);
            h = h * 31 + k.size;
            h = h * 31 + k.pos;
            return h * 31 + std::hash<const void*>()(k.extra);
        }
    };
    // An output statement's shape; open npos when it is malformed.
    struct Block {
        size_t open = std::string_view::npos;
        size_t close = 0;
        bool hasElse = false;
        size_t body2 = 0, body2Size = 0, afterElse = 0;
    };
    struct Loop {
        bool ok = false;
        std::string argument;
        size_t body = 0, bodySize = 0, end = 0;
    };
    std::unordered_map<Key, std::optional<tpl::Command>, KeyHash> commands_;
    std::unordered_map<Key, Block, KeyHash> blocks_;
    std::unordered_map<Key, Loop, KeyHash> loops_;
    std::unordered_map<Key, std::optional<tpl::Marker>, KeyHash> markers_;
};

class TemplateEngine {
public:
    explicit TemplateEngine(TemplateOutput output) : output(output) {}
    virtual ~TemplateEngine() = default;
    TemplateEngine(const TemplateEngine&) = delete;
    TemplateEngine& operator=(const TemplateEngine&) = delete;

    // Processes one level (a whole template, or one segment of a loop body):
    // 255 when a statement of the level is malformed, else the result of the
    // last output statement (1 body written, 0 false without else part), or 0
    // when the level held none. What was written stays written.
    int Process(std::string_view level);

    // The expansion passed its output limit (TemplateOutput): Process then
    // returns 255 and the output is incomplete.
    bool Exceeded() const { return output.Exceeded(); }
    void SetOutputLimit(size_t limit) { output.SetLimit(limit); }

    // Statements are then looked up in cache (not owned) before they are
    // parsed, and what is parsed is kept there.
    void UseParseCache(TemplateParseCache* cache) { cache_ = cache; }

    // The loop nesting an included template starts with (toolbox include).
    int NestingDepth() const { return loopDepth_; }
    void SetNestingDepth(int depth) { loopDepth_ = depth; }

protected:
    // --- hooks of the concrete template type ---
    // True for the NAMEs the type handles itself (its loops, include).
    virtual bool IsSpecial(std::string_view name) const = 0;
    // Runs such a statement whose arguments begin at args; the position after
    // it, or none when it is malformed (the level then ends with 255).
    virtual std::optional<size_t> RunSpecial(std::string_view name, std::string_view level,
                                             size_t args) = 0;
    // The value of object.attribute (attribute none when no token could be
    // read), or none when there is no such object (the argument fails for
    // "$" as for "&").
    virtual std::optional<TemplateValue> Resolve(std::string_view object,
                                                 const std::optional<std::string>& attribute) = 0;

    // --- shared loop work ---
    struct LoopHeader {
        std::string argument;     // from args to ")", trailing blanks cut
        std::string_view body;    // between OPEN and its matching CLOSE
        size_t end = 0;           // after CLOSE
    };
    // "(" ARGUMENT ")" OPEN BODY CLOSE from args; none when malformed. With
    // noArgument, anything but ")" at args is malformed.
    std::optional<LoopHeader> ParseLoop(std::string_view level, size_t args, bool noArgument);
    struct Argument {
        std::string text;  // from args to ")", trailing blanks cut
        size_t end = 0;    // after ")"
    };
    // "(" ARGUMENT ")" alone (a statement without body); none without ")".
    static std::optional<Argument> ParseArgument(std::string_view level, size_t args);

    enum class Turn {
        kStop,     // the loop ends now
        kHidden,   // the item takes no segment
        kSkip,     // the item takes its segment, which is not processed
        kProcess,  // the item's segment is processed
    };
    // What a loop does per item; index counts the turns from 0, atStart is
    // true while the cursor is at the start of the body.
    class LoopTurns {
    public:
        virtual ~LoopTurns() = default;
        // Asked before the first turn and after every turn (with the next index).
        virtual bool Done(int index, bool atStart) = 0;
        virtual Turn Begin(int index, bool atStart) = 0;
        // After every turn that took a segment (processed or not).
        virtual void End(int index) = 0;
    };
    // Walks body: each item that is not hidden takes the next segment (the
    // text up to the next marker, or to the end of the body, after which the
    // segments start over). A segment's result is ignored.
    void RunSegments(std::string_view body, std::string_view marker, LoopTurns& turns);

    // --- the interpreter's own steps ---
    // Parses the output statement at args, evaluates it and writes its
    // chosen body; 1, 0 or 255. next := where processing goes on.
    int ParseBlock(std::string_view level, size_t args, size_t& next);
    int SetBracketPair(char c);
    void AllocArgs(std::string_view level, size_t args);
    bool EvalArgs(std::string_view level, size_t args);
    bool StoreArg(int index, std::optional<std::string> value, bool breaks);
    void FreeArgs();
    void PrintBlockBody(std::string_view body);
    void PrintArg(int index);
    void PrintWithBreaks(std::string_view value);

    TemplateOutput output;
    // One entry per argument of the statement being evaluated; an entry
    // stays none when evaluation stopped before it (written as nothing).
    std::vector<std::optional<std::string>> values;
    std::vector<int> breakFlags;
    int valueCount = 0;
    char sigil = 0;
    char openBracket = 0;
    char closeBracket = 0;

private:
    // The shape of the output statement at args (tpl-level parsing only).
    TemplateParseCache::Block BlockShape(std::string_view level, size_t args);
    std::optional<LoopHeader> ParseLoopText(std::string_view level, size_t args, bool noArgument);
    std::optional<tpl::Command> FindNextCommand(std::string_view level, size_t pos);
    std::optional<tpl::Marker> FindMarker(std::string_view body, size_t cursor, std::string_view marker);

    int loopDepth_ = 0;
    TemplateParseCache* cache_ = nullptr;
};
