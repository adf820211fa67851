/*
 * Expands page templates by walking statements left to right, each a name, parenthesised arguments
 * and bracketed bodies. The free functions in tpl only locate text and keep no state.
 * TemplateEngine::Process asks them for the next statement, hands reserved names to the derived
 * type's RunSpecial, and sends the rest through ParseBlock, which evaluates the arguments and then
 * writes a body. Loops come back into Process through RunSegments, one call per processed segment.
 * Argument values and the bracket pair are members overwritten by each statement, so the order of
 * steps inside ParseBlock matters. Output goes through TemplateOutput, whose byte budget also
 * stops the engine.
 */
#include "core/template_syntax.h"

#include "core/build_config.h"
#include "core/output.h"
#include "core/util.h"

namespace tpl {

bool IsOpenBracket(char c) {
    return c != 0 && kOpenBrackets.find(c) != std::string_view::npos;
}

char ClosingBracket(char open) {
    // A NUL is answered before the search, so 0 stays free to mean "not an opening bracket" for
    // callers such as SetBracketPair and BlockShape.
    if (open == 0) return 0;
    size_t i = kOpenBrackets.find(open);
    return i == std::string_view::npos ? 0 : kCloseBrackets[i];
}

bool NameIs(std::string_view name, std::string_view word) {
    // A word of 20 or more characters can never match, even when both sides are equal, so reserved
    // words must fit in 19.
    return name.size() <= kMaxNameLength && name == word;
}

std::optional<Command> NextCommand(std::string_view level, size_t pos) {
    if (pos >= level.size()) return std::nullopt;
    size_t start = SkipBlanks(level, pos);
    if (start == std::string_view::npos || start >= level.size()) return std::nullopt;
    // The name runs up to the first "(". With level "  LIST (x" and pos 0, start is 2, paren is 7,
    // the name is cut back to "LIST" and args becomes 8.
    size_t paren = start;
    for (; paren < level.size(); ++paren) {
        char c = level[paren];
        if (c == '(') break;
        if (IsOpenBracket(c)) return std::nullopt;
    }
    if (paren >= level.size()) return std::nullopt;
    Command cmd;
    // A "(" with nothing before it still counts as a statement; its name stays empty.
    if (paren > start) {
        size_t last = SkipBlanksBack(level, paren - 1);
        cmd.name = std::string(level.substr(start, last - start + 1));
    }
    size_t args = paren + 1;
    // When "(" is the last character, args equals level.size(). That is still a valid offset for
    // substr and find, and later steps test for it before indexing.
    if (args < level.size()) {
        args = SkipBlanks(level, args);
        if (args == std::string_view::npos) return std::nullopt;
    }
    cmd.args = args;
    return cmd;
}

int CountArgs(std::string_view level, size_t args) {
    int n = 0;
    // Sigils are counted without parsing the arguments, so "$a.b, &c.d)" gives 2. AllocArgs sizes
    // the value slots from this number and EvalArgs uses it to know which argument is the last.
    for (size_t i = args; i < level.size() && level[i] != ')'; ++i)
        if (level[i] == '$' || level[i] == '&') ++n;
    return n;
}

std::optional<Token> ReadToken(std::string_view level, size_t pos, char open) {
    size_t i = pos;
    for (; i < level.size(); ++i) {
        char c = level[i];
        if (c == '.' || c == ',' || c == ')') break;
        if (c == open) return std::nullopt;
    }
    if (i >= level.size()) return std::nullopt;
    size_t end = i;
    // Cutting starts only when the character right before the terminator is a space; then all
    // blanks before it go. For "user .name" the text is "user" and end is 4, on the space, so a
    // caller that expects "." at end sees a blank instead.
    if (i > pos && level[i - 1] == ' ') {
        while (end > pos && IsBlank(level[end - 1])) --end;
    }
    return Token{std::string(level.substr(pos, end - pos)), end};
}

std::optional<Marker> FindCommand(std::string_view text, size_t cursor, std::string_view word) {
    // An empty word would match at every position without moving the search forward.
    if (word.empty()) return std::nullopt;
    size_t from = cursor;
    while (from < text.size()) {
        size_t at = text.find(word, from);
        if (at == std::string_view::npos) return std::nullopt;
        size_t after = SkipBlanks(text, at + word.size());
        if (after == std::string_view::npos || after >= text.size()) return std::nullopt;
        char c = text[after];
        if (c == '(') {
            size_t inner = after + 1 < text.size() ? SkipBlanks(text, after + 1) : std::string_view::npos;
            if (inner == std::string_view::npos || inner >= text.size() || text[inner] != ')')
                return std::nullopt;
            // For word "NEXT" in "a NEXT ( ) b" the marker is begin 2, end 10: the text before it
            // ends at 2 and the following segment starts at 10.
            return Marker{at, inner + 1};
        }
        if (IsOpenBracket(c)) return std::nullopt;
        // The search resumes at the character after the word and its blanks, which is always
        // beyond the previous start, so the loop ends.
        from = after;
    }
    return std::nullopt;
}

}  // namespace tpl

const size_t TemplateOutput::kDefaultLimit = KORVANE_MAX_PAGE_BYTES;

bool TemplateOutput::Take(size_t amount) {
    // Comparing with the remaining budget avoids overflow in used_ + amount. The refusal is
    // sticky: with limit 100 and 90 used, an 11-byte write is refused, and so is a 5-byte write
    // after it, so output is cut at one point and never has a gap.
    if (exceeded_ || amount > limit_ - used_) {
        exceeded_ = true;
        return false;
    }
    used_ += amount;
    return true;
}

void TemplateOutput::CountTurn() { Take(kTurnCost); }

void TemplateOutput::Write(std::string_view text) {
    // A text is written whole or not at all; an empty one costs nothing and cannot trip the limit.
    if (text.empty() || !Take(text.size())) return;
    if (buffer_)
        buffer_->append(text);
    else
        Out(text);
}

int TemplateEngine::Process(std::string_view level) {
    int result = 0;
    size_t pos = 0;
    for (;;) {
        // Tested before each statement, so a limit passed inside a body or a nested loop ends this
        // level too.
        if (output.Exceeded()) return 255;
        std::optional<tpl::Command> cmd = FindNextCommand(level, pos);
        if (!cmd) return result;
        if (IsSpecial(cmd->name)) {
            // The depth is raised around RunSpecial, so Process calls made from within it see the
            // nesting. Starting from 0, 32 nested special statements run and the 33rd ends its
            // level with 255.
            if (loopDepth_ >= tpl::kMaxLoopDepth) return 255;
            ++loopDepth_;
            std::optional<size_t> next = RunSpecial(cmd->name, level, cmd->args);
            // Lowered before next is examined, so a malformed statement leaves the depth balanced
            // as well.
            --loopDepth_;
            if (!next) return 255;
            pos = *next;
            continue;
        }
        size_t next = 0;
        int r = ParseBlock(level, cmd->args, next);
        if (r == 255) return 255;
        // Only output statements set the result; a special statement leaves the previous one in
        // place.
        result = r;
        pos = next;
    }
}

int TemplateEngine::SetBracketPair(char c) {
    char close = tpl::ClosingBracket(c);
    if (close == 0) {
        openBracket = closeBracket = 0;
        return 0;
    }
    openBracket = c;
    closeBracket = close;
    return 1;
}

std::optional<tpl::Command> TemplateEngine::FindNextCommand(std::string_view level, size_t pos) {
    if (!cache_) return tpl::NextCommand(level, pos);
    TemplateParseCache::Key key{level.data(), level.size(), pos, nullptr};
    auto found = cache_->commands_.find(key);
    // A result of none is stored too, so the end of a level is also found only once. The address
    // and size in the key stand for the text itself, which must therefore stay in place and
    // unchanged while the cache is in use.
    if (found == cache_->commands_.end()) found = cache_->commands_.emplace(key, tpl::NextCommand(level, pos)).first;
    return found->second;
}

std::optional<tpl::Marker> TemplateEngine::FindMarker(std::string_view body, size_t cursor, std::string_view marker) {
    if (!cache_) return tpl::FindCommand(body, cursor, marker);
    // The marker is identified by its address alone, not its length or content. Callers must pass
    // a word that keeps its address for the life of the cache and must not reuse that address for
    // another word.
    TemplateParseCache::Key key{body.data(), body.size(), cursor, marker.data()};
    auto found = cache_->markers_.find(key);
    if (found == cache_->markers_.end())
        found = cache_->markers_.emplace(key, tpl::FindCommand(body, cursor, marker)).first;
    return found->second;
}

TemplateParseCache::Block TemplateEngine::BlockShape(std::string_view level, size_t args) {
    TemplateParseCache::Key key{level.data(), level.size(), args, nullptr};
    if (cache_) {
        auto found = cache_->blocks_.find(key);
        if (found != cache_->blocks_.end()) return found->second;
    }
    TemplateParseCache::Block shape;
    // Every exit goes through here, so malformed shapes are cached as well. Open is assigned only
    // once the closing bracket is found, which is why npos in open is enough to mean malformed.
    auto done = [&]() {
        if (cache_) cache_->blocks_.emplace(key, shape);
        return shape;
    };
    // The argument list ends at the first ")", so arguments cannot contain one.
    size_t paren = level.find(')', args);
    if (paren == std::string_view::npos) return done();
    size_t open = paren + 1 < level.size() ? SkipBlanks(level, paren + 1) : std::string_view::npos;
    if (open == std::string_view::npos || open >= level.size()) return done();
    char closing = tpl::ClosingBracket(level[open]);
    if (closing == 0) return done();
    size_t close = MatchingBracket(level[open], closing, level.substr(open));
    if (close == std::string_view::npos) return done();
    shape.open = open;
    // MatchingBracket worked on a substring starting at open, so its result is shifted back to a
    // position in level.
    shape.close = close + open;

    // Else part: "else", any one character, blanks, the same OPEN, and BODY2
    // up to the first CLOSE (no nesting).
    size_t e = shape.close + 1 < level.size() ? SkipBlanks(level, shape.close + 1) : std::string_view::npos;
    // In "($a.b){A}else {B}" with args 1, open is 6, close 8 and e 9. The character at 13 is
    // skipped, b is 14 and c2 is 16, giving body2 15, body2Size 1 and afterElse 17.
    if (e != std::string_view::npos && e + 4 < level.size() && level.substr(e, 4) == "else") {
        size_t b = SkipBlanks(level, e + 5);
        if (b != std::string_view::npos && b < level.size() && level[b] == level[open]) {
            size_t c2 = level.find(closing, b + 1);
            if (c2 != std::string_view::npos) {
                shape.hasElse = true;
                shape.body2 = b + 1;
                shape.body2Size = c2 - b - 1;
                shape.afterElse = c2 + 1;
            }
        }
    }
    return done();
}

int TemplateEngine::ParseBlock(std::string_view level, size_t args, size_t& next) {
    const TemplateParseCache::Block shape = BlockShape(level, args);
    if (shape.open == std::string_view::npos) return 255;
    // Must come before EvalArgs, which passes openBracket to ReadToken as the character that ends
    // a token search in failure.
    SetBracketPair(level[shape.open]);
    std::string_view body = level.substr(shape.open + 1, shape.close - shape.open - 1);

    // The slots must exist before evaluation, because StoreArg drops a value whose index is not
    // below valueCount.
    AllocArgs(level, args);
    bool truth = EvalArgs(level, args);

    std::optional<std::string_view> body2;
    if (shape.hasElse) body2 = level.substr(shape.body2, shape.body2Size);
    const size_t afterElse = shape.afterElse;
    const size_t close = shape.close;

    if (truth) {
        PrintBlockBody(body);
        FreeArgs();
        next = body2 ? afterElse : close + 1;
        return 1;
    }
    // Freeing before the else body is written sets valueCount to 0, so PrintBlockBody copies that
    // body verbatim: "%s" and "%%" are not expanded there. In the true branch the values are
    // needed first and freed afterwards.
    FreeArgs();
    if (body2) {
        PrintBlockBody(*body2);
        next = afterElse;
        return 1;
    }
    next = close + 1;
    return 0;
}

void TemplateEngine::AllocArgs(std::string_view level, size_t args) {
    valueCount = tpl::CountArgs(level, args);
    values.assign(static_cast<size_t>(valueCount), std::nullopt);
    breakFlags.assign(static_cast<size_t>(valueCount), 0);
}

// Evaluates arguments from left to right and stops at the first that fails, so Resolve is not
// called for later ones. An empty list is true. For "$a.b, &c.d)" the first pass resolves a and b,
// finds the comma at 4 and moves p to 6; the second pass is the last counted one and returns true.
bool TemplateEngine::EvalArgs(std::string_view level, size_t args) {
    if (args >= level.size() || level[args] == ')') return true;
    size_t p = args;
    for (int i = 0;; ++i) {
        if (p >= level.size()) return false;
        // Kept in a member because StoreArg reads it to choose between the "$" and "&" rules.
        sigil = level[p];
        if (sigil != '$' && sigil != '&') return false;
        std::optional<tpl::Token> object = tpl::ReadToken(level, p + 1, openBracket);
        if (!object || object->end >= level.size() || level[object->end] != '.') return false;
        size_t attrStart = object->end + 1;
        std::optional<tpl::Token> attr = tpl::ReadToken(level, attrStart, openBracket);
        std::optional<std::string> attribute;
        if (attr) attribute = std::move(attr->text);
        std::optional<TemplateValue> v = Resolve(object->text, attribute);
        if (!v) return false;
        if (!StoreArg(i, std::move(v->text), v->breaks)) return false;
        // Checked before the comma search, which is not bounded by ")" and could otherwise run on
        // into the body.
        if (i >= valueCount - 1) return true;
        size_t comma = level.find(',', attrStart);
        if (comma == std::string_view::npos) return true;
        p = SkipBlanks(level, comma + 1);
        if (p == std::string_view::npos) return false;
    }
}

bool TemplateEngine::StoreArg(int index, std::optional<std::string> value, bool breaks) {
    // "$" turns an absent value into an empty one and never fails here, while "&" makes the
    // statement false for an absent or empty value.
    if (sigil == '$') {
        if (!value) value.emplace();
    } else if (!value || value->empty()) {
        return false;
    }
    if (index < 0 || index >= valueCount) return true;
    values[static_cast<size_t>(index)] = std::move(value);
    breakFlags[static_cast<size_t>(index)] = breaks ? 1 : 0;
    return true;
}

void TemplateEngine::FreeArgs() {
    values.clear();
    breakFlags.clear();
    valueCount = 0;
}

void TemplateEngine::PrintBlockBody(std::string_view body) {
    // Without arguments the body is plain text, so percent signs pass through unchanged.
    if (valueCount == 0) {
        output.Write(body);
        return;
    }
    int k = 0;
    size_t run = 0;  // start of the text not yet written
    size_t i = 0;
    // Text between percent signs is written in runs. With the value "Ann", "Hi %s, 100%%" is
    // written as "Hi ", "Ann", ", 100" and "%".
    while (i < body.size()) {
        if (body[i] != '%') {
            ++i;
            continue;
        }
        output.Write(body.substr(run, i - run));
        char n = i + 1 < body.size() ? body[i + 1] : 0;
        if (n == 's') {
            PrintArg(k++);
            i += 2;
        } else if (n == '%') {
            output.Write("%");
            i += 2;
        } else {
            // A "%" before any other character, or at the end of the body, stands for itself. Only
            // the sign is consumed, so the next character starts the new run.
            output.Write("%");
            i += 1;
        }
        run = i;
    }
    output.Write(body.substr(run));
}

void TemplateEngine::PrintArg(int index) {
    // More "%s" than arguments leaves the surplus ones in the output as literal text.
    if (index >= valueCount) {
        output.Write("%s");
        return;
    }
    const std::optional<std::string>& v = values[static_cast<size_t>(index)];
    if (!v) return;
    if (breakFlags[static_cast<size_t>(index)])
        PrintWithBreaks(*v);
    else
        output.Write(*v);
}

void TemplateEngine::PrintWithBreaks(std::string_view value) {
    size_t from = 0;
    for (size_t nl = value.find('\n'); nl != std::string_view::npos; nl = value.find('\n', from)) {
        output.Write(value.substr(from, nl - from));
        output.Write("<BR>");
        // Only the newline is replaced; a carriage return before it stays in the output. A
        // trailing newline still gives a "<BR>".
        from = nl + 1;
    }
    output.Write(value.substr(from));
}

std::optional<TemplateEngine::Argument> TemplateEngine::ParseArgument(std::string_view level, size_t args) {
    if (args > level.size()) return std::nullopt;
    size_t paren = level.find(')', args);
    if (paren == std::string_view::npos) return std::nullopt;
    size_t end = paren;
    while (end > args && IsBlank(level[end - 1])) --end;
    return Argument{std::string(level.substr(args, end - args)), paren + 1};
}

std::optional<TemplateEngine::LoopHeader> TemplateEngine::ParseLoop(std::string_view level, size_t args,
                                                                    bool noArgument) {
    // Only the address of this object matters: it keeps results parsed with and without noArgument
    // apart in the cache.
    static const char kNoArgument = 0;
    TemplateParseCache::Key key{level.data(), level.size(), args, noArgument ? &kNoArgument : nullptr};
    if (cache_) {
        auto found = cache_->loops_.find(key);
        if (found != cache_->loops_.end()) {
            const TemplateParseCache::Loop& loop = found->second;
            if (!loop.ok) return std::nullopt;
            // Parsing sets the bracket pair as a side effect, so a successful cache hit must do
            // the same. The body starts right after its opening bracket, hence body - 1.
            SetBracketPair(level[loop.body - 1]);
            return LoopHeader{loop.argument, level.substr(loop.body, loop.bodySize), loop.end};
        }
    }
    std::optional<LoopHeader> header = ParseLoopText(level, args, noArgument);
    if (cache_) {
        TemplateParseCache::Loop loop;
        if (header) {
            loop.ok = true;
            loop.argument = header->argument;
            // The body is a view into level, so it can be stored as an offset and rebuilt on a
            // hit; this holds for an empty body too.
            loop.body = static_cast<size_t>(header->body.data() - level.data());
            loop.bodySize = header->body.size();
            loop.end = header->end;
        }
        cache_->loops_.emplace(key, std::move(loop));
    }
    return header;
}

std::optional<TemplateEngine::LoopHeader> TemplateEngine::ParseLoopText(std::string_view level, size_t args,
                                                                        bool noArgument) {
    std::optional<Argument> arg = ParseArgument(level, args);
    if (!arg) return std::nullopt;
    // Indexing is in range here, since ParseArgument has already found a ")" at or after args.
    if (noArgument && level[args] != ')') return std::nullopt;
    size_t open = arg->end < level.size() ? SkipBlanks(level, arg->end) : std::string_view::npos;
    if (open == std::string_view::npos || open >= level.size()) return std::nullopt;
    if (!SetBracketPair(level[open])) return std::nullopt;
    size_t close = MatchingBracket(openBracket, closeBracket, level.substr(open));
    if (close == std::string_view::npos) return std::nullopt;
    close += open;
    return LoopHeader{std::move(arg->text), level.substr(open + 1, close - open - 1), close + 1};
}

void TemplateEngine::RunSegments(std::string_view body, std::string_view marker, LoopTurns& turns) {
    size_t cursor = 0;
    int index = 0;
    if (turns.Done(index, true)) return;
    for (;;) {
        // Hidden items are charged as well, so a loop whose items take no segment still runs into
        // the limit.
        output.CountTurn();
        if (output.Exceeded()) return;
        Turn turn = turns.Begin(index, cursor == 0);
        if (turn == Turn::kStop) return;
        if (turn != Turn::kHidden) {
            std::optional<tpl::Marker> m = FindMarker(body, cursor, marker);
            std::string_view segment = m ? body.substr(cursor, m->begin - cursor) : body.substr(cursor);
            // A marker's end is always above 0, so cursor 0 means only the start of the body. With
            // marker "NEXT", "xNEXT()y" gives "x", then "y", then "x" again. A marker at the very
            // end of the body gives the next item an empty segment before starting over.
            cursor = m ? m->end : 0;
            if (turn == Turn::kProcess) Process(segment);
            turns.End(index);
        }
        // The index counts items, not segments: a hidden item advances it but leaves the cursor
        // for the next one.
        ++index;
        if (turns.Done(index, cursor == 0)) return;
    }
}
