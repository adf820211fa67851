/*
 * Builds a small publication on disk, runs the save program on it as a CGI POST, and composes the
 * pages that the tests expect back. A Publication writes its configuration, two templates and a
 * tree of documents under a temporary directory, and Save then runs one language build against it.
 * Times and dates differ from run to run, so Mask turns well-formed ones into the fixed words TIME
 * and DATE, which StatusLine and Banner already contain. Expected text is therefore compared with
 * masked output, and a malformed time or date stays visible and fails the comparison.
 */
#include "tests/save/save_fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string_view>
#include <stdexcept>

#include "core/build_config.h"

namespace save_test {

using harness::Section;
using harness::WriteFile;

// The item list names color, the input that ITEM1 of this template declares and for which /a
// stores the value red.
const char kMainTemplate[] =
    "open(){<HTML>}\n"
    "title($Article.Title){<H1>%s</H1>}\n"
    "text($Article.Content){<P>%s</P>}\n"
    "forsubdocuments(){li($Subdoc.Name){<LI>%s}}\n"
    "foritemlist(color){c($Component.Name){[%s]}}\n"
    "close(){</HTML>}\n";
// The fixed word OTHER does not occur in the main template, so a page shows which of the two made
// it.
const char kOtherTemplate[] = "x(){OTHER}t($Article.Title){:%s}\n";

std::string CurrentLogin() {
    const passwd* pw = getpwuid(geteuid());
    // Without a login name there is nothing to write as UID:, so the fixture stops here.
    if (!pw) throw std::runtime_error("no login for the tests' user");
    return pw->pw_name;
}

// The entries in globalExtra go into the GLOBAL section of the root document, not into
// korvane.conf. An empty uid stands for the login of the test process, so no change of user is
// asked for.
Publication::Publication(const Entries& globalExtra, const std::string& uid) {
    cwd = tmp / "cgi";
    root = tmp / "pub";
    templates = tmp / "templates";
    harness::MakeDirs(cwd);
    // The key pub: is the name that Save sends as the path /pub, so the two must change together.
    WriteFile(cwd + "/korvane.conf",
              Section("PATH", {{"pub:", root}}) +
                  Section("PROPERTIES", {{"UID:", uid.empty() ? CurrentLogin() : uid},
                                         {"Editor:", "eddie"},
                                         {"TemplatesPath:", templates}}));

    WriteFile(templates + "/main/content.htmt", kMainTemplate);
    WriteFile(templates + "/main/content.od",
              Section("ITEM1", {{"Title:", "Colour"}, {"Name:", "color"}, {"Type:", "text"}}) +
                  Section("ITEM2", {{"Title:", "Size"}, {"Name:", "size"}}) +
                  Section("ITEM3", {{"Name:", "never"}}));
    WriteFile(templates + "/other/content.htmt", kOtherTemplate);
    WriteFile(templates + "/other/content.od", Section("ITEM1", {{"Title:", "Mood"}, {"Name:", "mood"}}));

    Entries global = {{"URL:", "/news"}};
    global.insert(global.end(), globalExtra.begin(), globalExtra.end());
    Doc("/", Section("GLOBAL", global) +
                 Section("PROPERTIES", {{"Template:", "main"}, {"Title:", "Home"}, {"ShowSubdocList:", "CHECKED"}}));
    Doc("/a", Section("PROPERTIES", {{"Template:", "main"},
                                     {"Title:", "Alpha"},
                                     {"Author:", "anna"},
                                     {"ShowSubdocList:", "CHECKED"},
                                     {"InSubdocList:", "CHECKED"}}) +
                  Section("INPUT", {{"color:", "red"}}));
    WriteFile(File("/a", "content.txt"), "alpha text");
    WriteFile(File("/a", "abstract.txt"), "alpha abstract");
    // Unlike /a, this document has an ENABLE-CHANGE section, which gives the tests one document
    // with these entries and one without.
    Doc("/a/b", Section("PROPERTIES", {{"Template:", "main"},
                                       {"Title:", "Beta"},
                                       {"Author:", "anna"},
                                       {"ShowSubdocList:", "CHECKED"},
                                       {"InSubdocList:", "CHECKED"}}) +
                    Section("ENABLE-CHANGE", {{"Input:", "yes"}, {"Title:", "yes"}}));
    Doc("/a/b/c", Section("PROPERTIES", {{"Template:", "other"}, {"Title:", "Gamma"}, {"InSubdocList:", "CHECKED"}}));
    Doc("/locked", Section("PROPERTIES", {{"Template:", "main"},
                                          {"Title:", "Locked"},
                                          {"Author:", "anna"},
                                          {"InSubdocList:", "CHECKED"}}));
    // The lock belongs to petr although the author is anna, so a request by anna meets another
    // user's lock on her own document.
    Lock("/locked", "petr");
    // This document has no lock file of its own, only a locked parent.
    Doc("/locked/d", Section("PROPERTIES", {{"Template:", "other"}, {"Title:", "Delta"}}));
}

void Publication::Doc(const std::string& vpath, const std::string& sections) const {
    WriteFile(File(vpath, "content.od"), sections);
}

void Publication::Lock(const std::string& vpath, const std::string& login) const {
    WriteFile(File(vpath, "content.lock"), login);
}

harness::Result Save(const std::string& lang, const Publication& pub, const std::string& user,
                     const std::string& data, const harness::Env& extra) {
    harness::Request r;
    r.method = "POST";
    // The data must already be encoded as a form body, as nothing is encoded here; extra adds
    // environment variables such as PROBE_OUT.
    r.pathInfo = "/pub";
    r.scriptName = "/cgi-bin/kw/save";
    r.remoteUser = user;
    r.data = data;
    r.extra = extra;
    return harness::RunCgi(harness::Program("save", lang), r, pub.cwd);
}

namespace {

// "31.12. 1999": day and month without padding, a blank before the year.
bool IsDate(std::string_view t) {
    size_t dot1 = t.find('.');
    // The second dot counts only with a blank after it. In "31.12. 1999" the dots are at 2 and 5,
    // so the day is "31", the month "12", and the year starts at 7. If no first dot was found, the
    // addition wraps to 0 and the check below rejects the text.
    size_t dot2 = t.find(". ", dot1 + 1);
    auto digits = [](std::string_view d, size_t min, size_t max) {
        if (d.size() < min || d.size() > max) return false;
        for (char c : d)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // Both positions are tested before they are used to cut the text. Only the form is checked,
    // not the calendar: "99.99. 0000" passes, while "1.2.1999" fails for want of the blank.
    return dot1 != std::string_view::npos && dot2 != std::string_view::npos && digits(t.substr(0, dot1), 1, 2) &&
           digits(t.substr(dot1 + 1, dot2 - dot1 - 1), 1, 2) && digits(t.substr(dot2 + 2), 4, 4);
}

// " 9:05:07": the hour padded with a blank.
bool IsTime(std::string_view t) {
    // The length is tested first, so the fixed positions below are within the text. In " 9:05:07"
    // the colons are at 2 and 5.
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
    for (size_t i : {1, 3, 4, 6, 7})
        if (t[i] < '0' || t[i] > '9') return false;
    return t[0] == ' ' || (t[0] >= '0' && t[0] <= '9');
}

// Replaces each well-formed text between open and close by mask.
std::string MaskEach(std::string text, const std::string& open, char close, const std::string& mask,
                     bool (*valid)(std::string_view)) {
    size_t from = 0;
    while ((from = text.find(open, from)) != std::string::npos) {
        size_t begin = from + open.size();
        size_t end = text.find(close, begin);
        // With no closing character after this point no later match can be complete either, so the
        // rest stays as it is.
        if (end == std::string::npos) break;
        if (valid(std::string_view(text).substr(begin, end - begin))) text.replace(begin, end - begin, mask);
        // The search goes on right after the opening text, whether or not a mask was put in. This
        // position is not moved by the replacement, which changes the length only behind it, and
        // it grows each time, so the loop ends.
        from = begin;
    }
    return text;
}

}  // namespace

std::string Mask(const std::string& out) {
    // The time and the date share one pair of brackets and become one word. In "[ 9:05:07
    // &nbsp;31.12. 1999]" the separator is found at 8 and is 7 characters long, so the date starts
    // at 15. Both parts must be well formed, or the text is left alone.
    std::string text = MaskEach(out, "&nbsp;&nbsp;&nbsp;[", ']', "TIME", [](std::string_view t) {
        size_t sep = t.find(" &nbsp;");
        return sep != std::string_view::npos && IsTime(t.substr(0, sep)) && IsDate(t.substr(sep + 7));
    });
    // The date follows the version with no blank and runs to the end of the line: "ver. 3.31.12.
    // 1999" becomes "ver. 3.DATE".
    return MaskEach(text, "ver. 3.", '\n', "DATE", IsDate);
}

// Red or blue is part of the expected text, so a success message shown as an error fails. The
// reload script, if there is one, comes after the closing tag.
std::string StatusLine(bool red, const std::string& message, const std::string& reload) {
    return std::string("<CENTER> <FONT COLOR=\"#") + (red ? "FF0000" : "0000FF") + "\" SIZE=\"-1\">" + message +
           "</FONT><FONT SIZE=\"-1\">&nbsp;&nbsp;&nbsp;[TIME]</FONT></CENTER>" + reload;
}

std::string Response(const std::string& body, bool red, const std::string& message, const std::string& reload) {
    return "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">" + body +
           StatusLine(red, message, reload) + "</BODY></HTML>\n";
}

std::string Reload(const std::string& path, const std::string& name, const std::string& selected) {
    // The run of blanks belongs to the expected output and must not be tidied. The arguments are
    // inserted as given, so a caller has to pass them in the form in which the page shows them.
    return "<SCRIPT LANGUAGE=\"JAVASCRIPT\">                top.WORKSPACE.location=\"/cgi-bin/kw/workspace/pub"
           "?ARTICLEPATH=" + path + "&ARTICLENAME=" + name + "&SELECTED=" + selected +
           "\";              </SCRIPT>";
}

std::string Banner() {
    return std::string("<!--\n     Generated by KorvaneWeb ver. 3.DATE\n     ") + KORVANE_BANNER_CONTACT +
           "\n-->\n\n\n";
}

// Any language other than "cs" takes the second text. The wording must equal the program's output
// to the letter, also where both columns hold the same text.
std::string Message(const std::string& lang, int id, const std::string& arg) {
    static const std::map<int, std::pair<std::string, std::string>> texts = {
        {0, {std::string("Chyba v aplikaci KW! Kontaktujte technickou podporu ") + KORVANE_SUPPORT_CONTACT,
             std::string("A bug in application! Please contact technical support ") + KORVANE_SUPPORT_CONTACT}},
        {3, {"Systemova chyba \"%s\". Kontaktujte spravce systemu.",
             "System error \"%s\". Contact your system administrator."}},
        {15, {"Dokument \"%s\" byl ulozen.", "Document \"%s\" was saved."}},
        {16, {"<HR><A HREF=\"javascript:window.close()\">Zrusit</A> nahled na dokument.",
              "<HR><A HREF=\"javascript:window.close()\">Cancel</A> document preview."}},
        {17, {"Byl vytvoren novy dokument.", "A new document was created."}},
        {18, {"Dokument byl prejmenovan a ulozen.", "Document was renamed and saved."}},
        {19, {"Dokument \"%s\" a nadrazeny dokument byly ulozeny.",
              "Document \"%s\" and its superior document were saved."}},
        {20, {"Dokument byl prejmenovan a ulozen spolecne s nadrazenym dokumentem.",
              "Document \"%s\" was renamed and saved together with it's superior document."}},
        {21, {"Vygenerovan strom dokumentu od dokumentu \"%s\".",
              "A new document tree was genereated starting with the document \"%s\"."}},
        {22, {"Dokument \"%s\" byl ulozen a zmenena sablona.", "Dokument \"%s\" byl ulozen a zmenena sablona."}},
        {23, {"Dokument nelze pojmenovat \"%s\", protoze ten jiz existuje",
              "Dokument nelze pojmenovat \"%s\", protoze ten jiz existuje"}},
        {24, {"Prejmenovani dokumentu je zakazano!", "You are not authorised to rename this document!"}},
        {25, {"Zobrazeni nahledu na dokument je zakazano! <HR> <A HREF=\"javascript:window.close()\">Zrusit</A>",
              "You are not authorised for previewing this document!<HR> <A  HREF=\"javascript:window.close()\">"
              "Cancel</A>"}},
        {26, {"Dokument nebyl ulozen - vadna sablona!", "Dokument nebyl ulozen - vadna sablona!"}},
        {27, {"Vygenerovan strom dokumentu. Nalezena spatna sablona v dokumentu: \"%s\"!",
              "Vygenerovan strom dokumentu. Nalezena spatna sablona v dokumentu: \"%s\"!"}},
        {28, {"Dokument nebyl ulozen. Je zamknut jinym uzivatelem!",
              "Dokument nebyl ulozen. Je zamknut jinym uzivatelem!"}},
        {29, {"Nadrazeny dokument nebyl ulozen. Je zamknut jinym uzivatelem!",
              "Nadrazeny dokument nebyl ulozen. Je zamknut jinym uzivatelem!"}},
        {38, {"Nelze vytvaret poddokumenty!", "You are not authorised to create subdocuments!"}},
    };
    // An id that is not in the table throws, so a mistyped one cannot pass as an empty message.
    const auto& pair = texts.at(id);
    std::string text = lang == "cs" ? pair.first : pair.second;
    size_t at = text.find("%s");
    // Only the first %s is filled in. A text without one, such as 17, ignores the argument.
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

// The NUL is added as a string of length one, because a plain "\0" literal would be read as an
// empty string and add nothing.
std::string Stored(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace save_test
