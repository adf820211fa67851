/*
 * Lays out a small publication tree below a temporary directory, builds CGI requests for it and
 * composes the exact bytes expected in reply. The writers of document files go through File and
 * Dir, which turn a virtual path into a place below root, and then through WriteFile, which
 * creates missing parents. A request made by Get or Post goes to Run, which starts the program in
 * cwd, the directory that Config writes korvane.conf to. Replies carry a changing clock, so they
 * pass through MaskTime before they are compared with StatusLine, Response or StatusPage, which
 * contain the literal [TIME].
 */
#include "tests/support/publication.h"

#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <stdexcept>

#include "core/build_config.h"

namespace harness {

// Looks up the effective user, so it agrees with RunningAsRoot. getpwuid returns a pointer to
// storage that a later call may overwrite; returning a std::string copies the name out first. A
// uid without a passwd entry throws, as can happen in a bare container.
std::string CurrentLogin() {
    const passwd* pw = getpwuid(geteuid());
    if (!pw) throw std::runtime_error("no login for the tests' user");
    return pw->pw_name;
}

bool RunningAsRoot() { return geteuid() == 0; }

void SetModified(const std::string& path, std::time_t when) {
    // utimes takes the access time first and the modification time second. Both get the same whole
    // second, with zero microseconds.
    const timeval times[2] = {{when, 0}, {when, 0}};
    if (utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot set the time of " + path);
}

// Members are initialised in the order the class declares them, and cwd, root and templates are
// all built from tmp. The declaration of tmp must therefore stay ahead of theirs, or they would
// read a directory object that is not yet constructed.
Publication::Publication(std::string publication, const std::string& workDir)
    : name(std::move(publication)),
      cwd(workDir.empty() ? tmp.path() : tmp / workDir),
      root(tmp / "pub"),
      templates(tmp / "templates") {
    MakeDirs(cwd);
}

void Publication::Config(const Entries& properties, const Entries& paths) const {
    // For a publication "site" without explicit paths, the section holds the one entry "site:"
    // with root as its value. Paths that are given replace this entry instead of adding to it, so
    // a test that lists several publications must list this one too.
    std::string text = Section("PATH", paths.empty() ? Entries{{name + ":", root}} : paths);
    if (!properties.empty()) text += Section("PROPERTIES", properties);
    WriteFile(cwd + "/korvane.conf", text);
}

void Publication::Root(const Entries& global, const std::string& moreSections) const {
    // moreSections is appended as it stands, so it must already be formatted, for example by
    // Section.
    Od("/", Section("GLOBAL", global) + moreSections);
}

std::string Publication::Doc(const std::string& vpath, const Entries& props,
                             const std::string& moreSections) const {
    // Unlike Config, this writes the PROPERTIES section even when props is empty, so the document
    // still has one.
    return Od(vpath, Section("PROPERTIES", props) + moreSections);
}

std::string Publication::Od(const std::string& vpath, const std::string& sections) const {
    WriteFile(File(vpath, "content.od"), sections);
    return Dir(vpath);
}

void Publication::Text(const std::string& vpath, std::string_view content,
                       const std::optional<std::string>& abstract) const {
    WriteFile(File(vpath, "content.txt"), content);
    // An empty string and no value differ here: the first writes an empty abstract.txt, the second
    // does not touch the file.
    if (abstract) WriteFile(File(vpath, "abstract.txt"), *abstract);
}

std::string Publication::Put(const std::string& vpath, const std::string& file, std::string_view bytes) const {
    std::string path = File(vpath, file);
    WriteFile(path, bytes);
    return path;
}

void Publication::NewDocList(std::string_view lines) const { Put("/", "newsubdoc.od", lines); }

void Publication::Lock(const std::string& vpath, std::string_view holder,
                       std::optional<std::time_t> modified) const {
    std::string path = Put(vpath, "content.lock", holder);
    // The time is set after the write, because writing the file would reset its modification time
    // to the present.
    if (modified) SetModified(path, *modified);
}

void Publication::Template(const std::string& templateName, const std::string& page,
                           const std::vector<Entries>& items) const {
    const std::string dir = templates + "/" + templateName;
    // The directory is made explicitly, since neither write below happens when page and items are
    // both empty, and the template must still exist as a directory.
    MakeDirs(dir);
    if (!page.empty()) WriteFile(dir + "/content.htmt", page);
    std::string od;
    // Numbering starts at 1, so two items give ITEM1 and ITEM2. An item without entries still adds
    // an empty section, which makes od non-empty and content.od written.
    for (size_t i = 0; i < items.size(); ++i) od += Section("ITEM" + std::to_string(i + 1), items[i]);
    if (!od.empty()) WriteFile(dir + "/content.od", od);
}

std::string Publication::Dir(const std::string& vpath) const {
    // Mapping "/" to root itself keeps File("/", "content.od") at root/content.od without a double
    // slash. Other virtual paths are simply appended and must begin with a slash: "/a" gives
    // pub/a, while "a" would give puba, outside the root.
    return vpath.empty() || vpath == "/" ? root : root + vpath;
}

std::string Publication::File(const std::string& vpath, const std::string& file) const {
    return Dir(vpath) + "/" + file;
}

harness::Request Publication::Post(const std::string& program, const std::string& user,
                                   const std::string& data) const {
    // Starting from Get keeps both kinds of request alike in path, script name and user. Only the
    // method differs, and it decides whether RunCgi passes data as the query or as the body.
    harness::Request r = Get(program, user, data);
    r.method = "POST";
    return r;
}

harness::Request Publication::Get(const std::string& program, const std::string& user,
                                  const std::string& query) const {
    harness::Request r;
    r.method = "GET";
    r.pathInfo = "/" + name;
    r.scriptName = "/cgi-bin/kw/" + program;
    r.remoteUser = user;
    r.data = query;
    return r;
}

harness::Result Publication::Run(const std::string& program, const std::string& lang,
                                 const harness::Request& r) const {
    return RunCgi(Program(program, lang), r, cwd);
}

std::string Publication::Reload(const std::string& path, const std::string& docName,
                                const std::string& selected) const {
    // The namespace must be spelled out: inside the class, the member Reload hides the free
    // function, and the member does not take four arguments.
    return harness::Reload(WorkspaceUrl(), path, docName, selected);
}

namespace {

// Length of a "[ H:MM:SS &nbsp;D.M. YYYY]" text at pos, 0 when there is none.
size_t StampLength(std::string_view s, size_t pos) {
    // i is the shared cursor of the matchers below. Each one moves it only past characters it has
    // accepted, so it never runs beyond the end of s and the substr call in text cannot throw.
    size_t i = pos;
    // blankToo accepts a blank in place of the digit, for an hour padded to two places such as "
    // 9".
    auto digit = [&](bool blankToo) {
        if (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (blankToo && s[i] == ' '))) {
            ++i;
            return true;
        }
        return false;
    };
    auto text = [&](std::string_view t) {
        if (s.substr(i, t.size()) != t) return false;
        i += t.size();
        return true;
    };
    // Takes digits greedily up to most, then succeeds if there were at least the required number.
    // Days and months use 1 to 2, minutes and seconds exactly 2.
    auto digits = [&](int least, int most) {
        int n = 0;
        while (n < most && digit(false)) ++n;
        return n >= least;
    };
    // The && chain runs left to right and stops at the first mismatch, so each matcher starts
    // where the previous one ended. "[ 9:05:07 &nbsp;1.2. 2024]" matches with length 26. Only the
    // shape is tested, not the ranges: an hour of 99 would match too.
    bool ok = text("[") && digit(true) && digit(false) && text(":") && digits(2, 2) && text(":") &&
              digits(2, 2) && text(" &nbsp;") && digits(1, 2) && text(".") && digits(1, 2) && text(". ") &&
              digits(4, 4) && text("]");
    return ok ? i - pos : 0;
}

}  // namespace

std::string MaskTime(std::string_view out, std::vector<std::string>* clocks) {
    // The time stands in brackets right after the message.
    static constexpr std::string_view kBefore = "&nbsp;&nbsp;&nbsp;[";
    std::string masked;
    size_t pos = 0;
    for (size_t at; (at = out.find(kBefore, pos)) != std::string_view::npos;) {
        // kBefore ends with the bracket, which belongs to the stamp, so one is subtracted to land
        // on it.
        size_t stamp = at + kBefore.size() - 1;  // at the bracket
        masked.append(out.substr(pos, stamp - pos));
        // Moving pos to the bracket guarantees progress even if no stamp follows. In that case the
        // bracket and the text after it are copied unchanged by a later append, and a malformed
        // time stays visible in the comparison.
        pos = stamp;
        if (size_t n = StampLength(out, stamp); n > 0) {
            // Skipping one character and taking n - 2 drops both brackets: a stamp of 26
            // characters yields a clock text of 24.
            if (clocks) clocks->emplace_back(out.substr(stamp + 1, n - 2));
            masked += "[TIME]";
            pos += n;
        }
    }
    // Copies what follows the last match, or the whole input when there was none.
    masked.append(out.substr(pos));
    return masked;
}

std::string StatusLine(bool red, const std::string& message, const std::string& reload) {
    // The first literal is wrapped in std::string because two character pointers cannot be added.
    // reload comes after the closing CENTER tag, outside the status line itself.
    return std::string("<CENTER> <FONT COLOR=\"#") + (red ? "FF0000" : "0000FF") + "\" SIZE=\"-1\">" + message +
           "</FONT><FONT SIZE=\"-1\">&nbsp;&nbsp;&nbsp;[TIME]</FONT></CENTER>" + reload;
}

std::string Response(const std::string& body, bool red, const std::string& message, const std::string& reload) {
    // The empty line ends the CGI header. Title and background are fixed, so a page with other
    // values needs its own expected text.
    return "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">" + body +
           StatusLine(red, message, reload) + "</BODY></HTML>\n";
}

std::string StatusPage(bool red, const std::string& message, const std::string& reload) {
    return Response("", red, message, reload);
}

std::string Reload(const std::string& url, const std::string& path, const std::string& name,
                   const std::string& selected) {
    // The runs of blanks are part of the expected bytes. The values are inserted without any
    // encoding, so callers pass them exactly as they should appear in the script.
    return "<SCRIPT LANGUAGE=\"JAVASCRIPT\">                top.WORKSPACE.location=\"" + url +
           "?ARTICLEPATH=" + path + "&ARTICLENAME=" + name + "&SELECTED=" + selected +
           "\";              </SCRIPT>";
}

std::string Message(const std::string& lang, int id, const std::string& arg) {
    // Built once, on the first call, with the Czech text first in each pair and the English
    // build's text second. Some pairs hold the same text twice. The texts are compared byte for
    // byte, so their spelling and spacing matter.
    static const std::map<int, std::pair<std::string, std::string>> texts = {
        {0, {"Chyba v aplikaci KW! Kontaktujte technickou podporu " KORVANE_SUPPORT_CONTACT,
             "A bug in application! Please contact technical support " KORVANE_SUPPORT_CONTACT}},
        {1, {"Cilovy soubor nelze fyzicky prepsat! Kontaktujte spravce systemu.",
             "You can't delete the destination file! Contact your system administrator."}},
        {2, {"Cilovy soubor nelze fyzicky vytvorit! Kontaktujte spravce systemu.",
             "You can't create the destination file! Contact your system administrator."}},
        {3, {"Systemova chyba \"%s\". Kontaktujte spravce systemu.",
             "System error \"%s\". Contact your system administrator."}},
        {4, {"Akce je povolena pouze vlastnikovy dokumentu!", "You are not authorised to perform this function!"}},
        {5, {"Akce nepovolena. Dokument je zamknut jinym uzivatelem!",
             "Akce nepovolena. Dokument je zamknut jinym uzivatelem!"}},
        {6, {"Text byl uspesne prenesen do dokumentu \"%s\".",
             "Text was succesfully transfered to the document \"%s\"."}},
        {7, {"Abstrakt byl uspesne prenesen do dokumentu \"%s\".",
             "Abstract was succesfully transfered to the document \"%s\"."}},
        {8, {"Soubor \"%s\" byl uspesne prenesen.", "File \"%s\" was succesfully transfered."}},
        {9, {"Soubor \"%s\" byl uspesne prepsan.", "File \"%s\" was succesfully overwriten."}},
        {10, {"Soubor \"%s\" nelze prenest! Rezervovany nazev.",
              "You can't transfer  file \"%s\". This name is reserverd."}},
        {12, {"Dokument \"%s\" zkopirovan!", "Document \"%s\" was copied!"}},
        {13, {"Dokument \"%s\" vymazan!", "Document \"%s\" was deleted!"}},
        {14, {"Dokument \"%s\" muze vymazat pouze jeho vlastnik!",
              "Only the owener of the file  \"%s\"  is authorised to modify it!"}},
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
        {30, {"Pristupova prava k dokumentu zaznamenana.", "Access right for this document were registered."}},
        {31, {"Nelze menit pristupova prava!", "You are not authorised for access rights modification!"}},
        {32, {"Vlastnosti dokumentu zaznamenany.", "Document settings were registered."}},
        {33, {"Povolene vlastnosti dokumentu zaznamenany!", "Permitted settings for this document were registered!"}},
        {34, {"Uzivatelske nastaveni zaznamenano", "User settings were registered"}},
        {35, {"Nastaveni uzivatelskeho prostredi se nezmenilo!", "User environment settings didn't change!"}},
        {36, {"Dokument \"%s\" byl prekopirovan.", "Document \"%s\" was copied."}},
        {37, {"Dokument \"%s\" byl prekopirovan bez poddokumentu.",
              "Document \"%s\" was copied without its subdocuments."}},
        {38, {"Nelze vytvaret poddokumenty!", "You are not authorised to create subdocuments!"}},
        {39, {"Nebyl specifikovan zadny dokument ke kopirovani!", "You didn't specify any document to copy!"}},
        {40, {"Nebylo zadano jmeno ciloveho dokumentu!", "You didn't specify name for the destination document!"}},
        {41, {"Zmena doprovodneho obrazku byla provedena.", "Zmena doprovodneho obrazku byla provedena."}},
        {42, {"Nebyla povolena zmena doprovodneho obrazku", "Nebyla povolena zmena doprovodneho obrazku"}},
        {43, {"Doplnkova komponenta \"%s\" vymazana.", "Doplnkova komponenta \"%s\" vymazana."}},
        {44, {"Doplnkova komponenta prejmenovana na \"%s\".", "Doplnkova komponenta prejmenovana na \"%s\"."}},
        {45, {"Neni dovoleno manipulovat s komponentami dokumentu!",
              "You are not authorised to modify this documents' components!"}},
        {46, {"Komponentu nelze pojmenovat \"%s\" - rezervovane jmeno!",
              "Komponentu nelze pojmenovat \"%s\" - rezervovane jmeno!"}},
        {201, {"zadali jste spatny identifikator publikace", "You entered  invalid identifier"}},
        {202, {"Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
               "nakonfigurovani aplikace.",
               "Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
               "nakonfigurovani aplikace."}},
    };
    // at throws std::out_of_range for an id without an entry, such as 11, so a mistyped id cannot
    // pass as an empty text.
    const auto& pair = texts.at(id);
    std::string text = lang == "cs" ? pair.first : pair.second;
    // Only the first "%s" is replaced, and arg is not scanned again. Message("en", 13, "/a")
    // gives: Document "/a" was deleted! A text without the placeholder ignores arg, as id 20 does
    // for "cs" but not for "en".
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

}  // namespace harness
