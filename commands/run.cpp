// run: the editor's entry. Prints the main window "EditWindow" as a frameset
// (toolbar, subdocument list, workspace, status line), or a refusal page for
// a browser too old for it. It reads the configuration itself: no login is
// required, the user is not switched, and no status line is printed (but
// for a request body over the bound, which it refuses as every program does).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "commands/texts.h"
#include "core/cgi.h"
#include "core/output.h"
#include "core/section_file.h"
#include "framework/web_object_kw.h"
#include "workspace/user_settings.h"

namespace {

constexpr char kTitle[] = "KorvaneWeb verze 3.6";

// 0 for Internet Explorer 2 and 3, which lack what the frameset needs.
int IsBrowserSupported() {
    const char* agent = std::getenv("HTTP_USER_AGENT");
    if (!agent) return 1;
    const char* msie = std::strstr(agent, "MSIE");
    if (!msie) return 1;
    // The version's first digit, after "MSIE" and a blank.
    if (std::strlen(msie) <= 5) return 1;
    return (msie[5] == '2' || msie[5] == '3') ? 0 : 1;
}

class RunKW : public WebObjectKW {
public:
    int Run() override;
    // "?long" when the user asked for the long toolbar, else "".
    std::string GetToolbarSuffix() const;

private:
    void PrintFrameset(const std::string& res, const std::string& suffix, const std::string& dir,
                       const std::optional<std::string>& path,
                       const std::optional<std::string>& name) const;
    static void PrintRefusal();
};

int RunKW::Run() {
    event = ParseRequest();
    int result = PrintHttpHeader();
    if (BodyRefused()) {
        // As every editor program answers it: the status line alone.
        result &= PrintHtmlOpen();
        result &= PrintHead();
        PrintStatus();
        return result & PrintHtmlClose();
    }

    // The CGI directory: SCRIPT_NAME itself is cut at its last "/".
    if (cgi::SCRIPT_NAME) *cgi::SCRIPT_NAME = CgiDirectory();
    std::string dir = cgi::SCRIPT_NAME.value_or("");

    config = LoadConfigFile();

    std::optional<std::string> path = FormValue("ARTICLEPATH=", cgi::RequestData);
    std::optional<std::string> name = FormValue("ARTICLENAME=", cgi::RequestData);

    ParseRequest();

    // As for the other programs, an empty PATH value names no root.
    if (!publication.empty()) root = config->GetValue("PATH", publication + ":");
    if (root && !root->empty()) {
        if (std::optional<std::string> props = MakePath(*root, MessageTable(MSG_CONTENT_OD)))
            rootProps = std::make_unique<SectionFile>(*props);
    }
    std::string res = GetResourceUrl();
    std::string suffix = GetToolbarSuffix();
    root.reset();

    if (IsBrowserSupported() == 1) PrintFrameset(res, suffix, dir, path, name);
    else PrintRefusal();
    return result;
}

std::string RunKW::GetToolbarSuffix() const {
    if (!rootProps || !cgi::REMOTE_USER) return "";
    return UserSettings(*this).IsSet("LongToolbar:") ? "?long" : "";
}

void RunKW::PrintFrameset(const std::string& res, const std::string& suffix, const std::string& dir,
                          const std::optional<std::string>& path,
                          const std::optional<std::string>& name) const {
    // Written piece by piece: a value ends at its first NUL byte, as a C
    // string does.
    Out("<HTML>\t<HEAD><TITLE>");
    Out(kTitle);
    Out("</TITLE>\t<SCRIPT LANGUAGE=\"JavaScript\">\tself.name=\"EditWindow\";"
        "\tvar properties=null;\tvar preview=null;\tvar help=null;"
        "\tfunction SetRefToPropertiesWindow(prop){properties=prop;}"
        "\tfunction SetRefToHelpWindow(hlp){help=hlp;}"
        "\tfunction SetRefToPreviewWindow(prev){preview=prev;}"
        "\tfunction UnloadFrame()\t{"
        "          if ((properties!=null)&&(properties.CHOOSER!=null))"
        "             properties.close();"
        "          if ((help!=null)&&(help.MENU!=null))"
        "             help.close();"
        "          if ((preview!=null)&&(preview.MENU!=null))"
        "             preview.close();"
        "\t}\t</SCRIPT></HEAD>"
        "\t<FRAMESET ROWS=\"50,*\" BORDER=0 FRAMESPACING=0 FRAMEBORDER=no onUnload=\"UnloadFrame()\">"
        "\t<FRAME SRC=");
    Out(res.c_str());
    Out("/toolbar.html");
    Out(suffix.c_str());
    Out(" NAME=\"TOOLBAR\""
        "            MARGINWIDTH=\"0\""
        "            MARGINHEIGHT=\"0\""
        "            SCROLLING=\"no\""
        "            NORESIZE>");
    OutLine("<FRAMESET ROWS=\"*,20\" BORDER=0 FRAMESPACING=0 FRAMEBORDER=no>");
    OutLine("<FRAMESET COLS=\"100,*\">");
    Out("<FRAME SRC=");
    Out(res.c_str());
    Out("/blank.html NAME=\"SUBDOC\""
        "            SCROLLING=\"auto\">");
    // The publication arrives decoded from the request URL: encode it again so
    // that the frame asks for the same publication, and keep it in the attribute
    // (what UrlEncode gives needs no HTML escape).
    Out("<FRAME SRC=\"");
    Out(dir.c_str());
    Out("/workspace/");
    OutUrlEncoded(publication);
    if (path && name) {
        Out("?ARTICLEPATH=");
        OutUrlEncoded(*path);
        Out("&ARTICLENAME=");
        OutUrlEncoded(*name);
    }
    Out("\" NAME=\"WORKSPACE\"");
    OutLine(" MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\" SCROLLING=\"auto\" NORESIZE>");
    OutLine("</FRAMESET>");
    Out("<FRAME SRC=");
    Out(res.c_str());
    Out("/status.html NAME=\"STATUS\""
        "            MARGINWIDTH=\"0\""
        "            MARGINHEIGHT=\"0\""
        "            SCROLLING=\"no\""
        "            NORESIZE>"
        "\t</FRAMESET></FRAMESET></HTML>");
}

void RunKW::PrintRefusal() {
    Out("<HTML>\t<HEAD><TITLE>");
    Out(kTitle);
    Out("</TITLE><BODY BGCOLOR=WHITE>\t<BR><BR><BR><BR><BR><BR> <CENTER><CODE>"
        "<FONT COLOR=\"#0000FF\" SIZE=\"+4\">");
    Out(kCommandTexts.refusalLarge);
    Out("</FONT>"
        "\t<P><FONT COLOR=\"#0000FF\" SIZE=\"+1\">");
    Out(kCommandTexts.refusalSmall);
    Out("</FONT></BODY></HTML>");
}

}  // namespace

int main() {
    CgiRequest request;
    // The page object is kept until the process ends and is not made the
    // current object: run reaches nothing through it.
    static RunKW page;
    page.Run();
    return 0;
}
