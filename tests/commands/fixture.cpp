/*
 * Sets up a publication on disk for the command tests and builds the pages their programs are
 * expected to answer with. A test writes documents, sends a request, passes the output through
 * MaskTime and compares it with a StatusPage made from a Message and, where the workspace reloads,
 * a Reload. MaskTime and StatusPage have to agree on the "[TIME]" marker, since the clock is the
 * part of a page that no test can predict. The other texts are compared character by character, so
 * spacing and spelling here count.
 */
#include "tests/commands/fixture.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <string_view>

#include "core/build_config.h"

namespace commands_test {

// Asks for the effective user, the one whose rights apply to files. The name is copied into the
// returned string, as getpwuid's result may be overwritten by a later call.
std::string CurrentLogin() {
    const passwd* pw = getpwuid(geteuid());
    if (!pw) throw std::runtime_error("no password entry for the test user");
    return pw->pw_name;
}

bool RunningAsRoot() { return geteuid() == 0; }

// Both directories are derived from tmp, which therefore has to be constructed before them. The
// configuration goes into the working directory and maps "news" to the root; an empty uid stands
// for the login running the test.
Publication::Publication(const std::string& uid, const std::string& globalExtra)
    : cwd(tmp / "cgi"), root(tmp / "pub") {
    harness::WriteFile(cwd + "/korvane.conf",
                       harness::Section("PATH", {{"news:", root}}) +
                           harness::Section("PROPERTIES", {{"UID:", uid.empty() ? CurrentLogin() : uid},
                                                           {"Editor:", "ed"}}));
    harness::WriteFile(root + "/content.od",
                       "@GLOBAL\n{\nResourceURL: /res\n" + globalExtra + "}\n" +
                           harness::Section("PROPERTIES", {{"Title:", "Root"}}));
}

// vpath is appended to the root as it is and so begins with a slash: "/a/x" gives root/a/x.
// extraSections follows the properties unchanged and must be complete sections. The directory is
// returned for tests that add files of their own.
std::string Publication::Doc(const std::string& vpath,
                             const std::vector<std::pair<std::string, std::string>>& props,
                             const std::string& extraSections) const {
    std::string dir = root + vpath;
    harness::WriteFile(dir + "/content.od", harness::Section("PROPERTIES", props) + extraSections);
    return dir;
}

harness::Request Post(const std::string& program, const std::string& user, const std::string& data) {
    harness::Request r;
    r.method = "POST";
    r.pathInfo = "/news";
    r.scriptName = "/cgi-bin/kw/" + program;
    r.remoteUser = user;
    r.data = data;
    return r;
}

namespace {

// Length of a "[ H:MM:SS &nbsp;D.M. YYYY]" text at pos, 0 when there is none.
size_t StampLength(const std::string& s, size_t pos) {
    // i moves forward only over matched characters, so it never passes the end of the string and
    // compare cannot throw. The && chain below stops at the first mismatch, after which i is no
    // longer used.
    size_t i = pos;
    // blankToo lets a space stand for the tens of the hour, as in " 9:05:07".
    auto digit = [&](bool blankToo) {
        if (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (blankToo && s[i] == ' '))) {
            ++i;
            return true;
        }
        return false;
    };
    auto text = [&](std::string_view t) {
        if (s.compare(i, t.size(), t) != 0) return false;
        i += t.size();
        return true;
    };
    // Takes as many digits as it can up to most and never gives one back. That is enough here
    // because a character other than a digit follows each number.
    auto digits = [&](int least, int most) {
        int n = 0;
        while (n < most && digit(false)) ++n;
        return n >= least;
    };
    // "[ 9:05:07 &nbsp;3.11. 2024]" matches as a whole and gives 27. Without the closing bracket
    // the result would be 0.
    bool ok = text("[") && digit(true) && digit(false) && text(":") && digits(2, 2) && text(":") &&
              digits(2, 2) && text(" &nbsp;") && digits(1, 2) && text(".") && digits(1, 2) && text(". ") &&
              digits(4, 4) && text("]");
    return ok ? i - pos : 0;
}

}  // namespace

std::string MaskTime(const std::string& out) {
    std::string masked;
    for (size_t pos = 0; pos < out.size();) {
        // A bracket that starts no time stamp gives 0 and is copied like other characters, so
        // brackets elsewhere in a page survive.
        size_t n = out[pos] == '[' ? StampLength(out, pos) : 0;
        if (n > 0) {
            masked += "[TIME]";
            pos += n;
        } else {
            masked += out[pos++];
        }
    }
    return masked;
}

// The message goes in without escaping, so a test passes it in the form in which the page shows
// it. With an empty reload the page ends right after the status line.
std::string StatusPage(bool red, const std::string& message, const std::string& reload) {
    return std::string("Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD>"
                       "<BODY BGCOLOR=\"#FFFFFF\"><CENTER> <FONT COLOR=\"#") +
           (red ? "FF0000" : "0000FF") + "\" SIZE=\"-1\">" + message +
           "</FONT><FONT SIZE=\"-1\">&nbsp;&nbsp;&nbsp;[TIME]</FONT></CENTER>" + reload +
           "</BODY></HTML>\n";
}

std::string Reload(const std::string& path, const std::string& name, const std::string& selected) {
    return "<SCRIPT LANGUAGE=\"JAVASCRIPT\">                top.WORKSPACE.location=\""
           "/cgi-bin/kw/workspace/news?ARTICLEPATH=" +
           path + "&ARTICLENAME=" + name + "&SELECTED=" + selected +
           "\";              </SCRIPT>";
}

std::string Message(const std::string& lang, int id, const std::string& arg) {
    // Built once, at the first call. Each entry holds the "cs" text and then the "en" one; numbers
    // 5 and 202 read the same in both.
    static const std::map<int, std::pair<std::string, std::string>> texts = {
        {0, {"Chyba v aplikaci KW! Kontaktujte technickou podporu " KORVANE_SUPPORT_CONTACT,
             "A bug in application! Please contact technical support " KORVANE_SUPPORT_CONTACT}},
        {1, {"Cilovy soubor nelze fyzicky prepsat! Kontaktujte spravce systemu.",
             "You can't delete the destination file! Contact your system administrator."}},
        {2, {"Cilovy soubor nelze fyzicky vytvorit! Kontaktujte spravce systemu.",
             "You can't create the destination file! Contact your system administrator."}},
        {3, {"Systemova chyba \"%s\". Kontaktujte spravce systemu.",
             "System error \"%s\". Contact your system administrator."}},
        {5, {"Akce nepovolena. Dokument je zamknut jinym uzivatelem!",
             "Akce nepovolena. Dokument je zamknut jinym uzivatelem!"}},
        {12, {"Dokument \"%s\" zkopirovan!", "Document \"%s\" was copied!"}},
        {13, {"Dokument \"%s\" vymazan!", "Document \"%s\" was deleted!"}},
        {14, {"Dokument \"%s\" muze vymazat pouze jeho vlastnik!",
              "Only the owener of the file  \"%s\"  is authorised to modify it!"}},
        {38, {"Nelze vytvaret poddokumenty!", "You are not authorised to create subdocuments!"}},
        {39, {"Nebyl specifikovan zadny dokument ke kopirovani!", "You didn't specify any document to copy!"}},
        {201, {"zadali jste spatny identifikator publikace", "You entered  invalid identifier"}},
        {202, {"Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
               "nakonfigurovani aplikace.",
               "Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
               "nakonfigurovani aplikace."}},
    };
    // at throws for a number that is not in the table, so a mistyped one fails the test instead of
    // yielding an empty text.
    const auto& pair = texts.at(id);
    std::string text = lang == "cs" ? pair.first : pair.second;
    // Replaces the first %s alone and does not search the inserted text again. A text without %s
    // ignores arg.
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

}  // namespace commands_test
