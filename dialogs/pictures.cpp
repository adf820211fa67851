// pictures: chooses where a document's picture comes from, its alignment and
// its caption. A GET prints the form; a POST either re-renders the form for
// another picture source (the radios submit it into the dialog itself) or
// stores the three PROPERTIES keys.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/lock.h"
#include "core/output.h"
#include "dialogs/dialog.h"
#include "dialogs/pictures_texts.h"
#include "dialogs/stored_value.h"
#include "workspace/select_html_object.h"

// The request's picture source and the directory and URL it lists.
// ClipartSource: '0' the database, '1' the document's components (first
// character counts); none until chosen.
std::optional<std::string> PictureDirectory;
std::optional<std::string> PictureBaseUrl;
std::optional<std::string> ClipartSource;

// The text after the name's last '.' is gif, GIF, jpg, JPG, jpeg or JPEG.
bool IsPictureFile(std::string_view name);
// Regular files (links followed) of PictureDirectory that IsPictureFile
// accepts, unsorted.
int ListPictures(ItemList& items);
// PictureDirectory or PictureBaseUrl is none or empty.
bool PictureSourceMissing();

class PicturesKW : public Dialog {
public:
    bool IsError() override;
    int PrintForm() override;
    int ApplyForm() override;

    // Sets PictureDirectory and PictureBaseUrl for ClipartSource; true when a
    // list can be shown.
    bool ChoosePictureSource();
    std::unique_ptr<SelectHTMLObject> CreatePictureList();
    void PrintPictureScript();
};

namespace {

constexpr int kStored = 41;
constexpr int kNoRight = 42;
constexpr int kLocked = 5;
constexpr int kSystemError = 3;

const char* const kPictureExtensions[] = {"gif", "GIF", "jpg", "JPG", "jpeg", "JPEG", ""};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

char SourceOf(const std::optional<std::string>& source) {
    return source && !source->empty() ? (*source)[0] : '\0';
}

std::string Html(std::string_view text) { return HtmlEscape(text); }

}  // namespace

bool IsPictureFile(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    for (const char* const* e = kPictureExtensions; **e; ++e)
        if (extension == *e) return true;
    return false;
}

int ListPictures(ItemList& items) {
    items.reset();
    if (!PictureDirectory) return 0;
    const std::string& dir = *PictureDirectory;
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(handle.get())) names.emplace_back(entry->d_name);
    handle.reset();

    std::vector<std::string> kept;
    kept.reserve(names.size());
    for (std::string& name : names) {
        // Entry paths past the limit cannot be addressed: not listed.
        std::optional<std::string> path = MakePath(dir, name);
        if (!path) continue;
        struct stat st;
        if (::stat(path->c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) && IsPictureFile(name)) kept.push_back(std::move(name));
    }
    int count = static_cast<int>(kept.size());
    items = std::move(kept);
    return count;
}

bool PictureSourceMissing() {
    return !PictureDirectory || PictureDirectory->empty() || !PictureBaseUrl || PictureBaseUrl->empty();
}

bool PicturesKW::IsError() { return state > kStored || WebObjectKW::IsError(); }

bool PicturesKW::ChoosePictureSource() {
    PictureDirectory.reset();
    PictureBaseUrl.reset();
    const char source = SourceOf(ClipartSource);
    if (!ClipartSource || source == '0') {
        // The pair comes from one place: the root's GLOBAL, else korvane.conf.
        if (rootProps) {
            PictureDirectory = rootProps->GetValue("GLOBAL", "PicturesPath:");
            PictureBaseUrl = rootProps->GetValue("GLOBAL", "PicturesURL:");
        }
        if (PictureSourceMissing()) {
            PictureDirectory.reset();
            PictureBaseUrl.reset();
            if (config) {
                PictureDirectory = config->GetValue("PROPERTIES", "PicturesPath:");
                PictureBaseUrl = config->GetValue("PROPERTIES", "PicturesURL:");
            }
        }
        if (PictureSourceMissing()) {
            PictureDirectory.reset();
            PictureBaseUrl.reset();
        }
        return !PictureSourceMissing();
    }
    if (source == '1') {
        std::string url = rootProps ? rootProps->GetValue("GLOBAL", "URL:").value_or("") : "";
        url += articlePath;
        if (articlePath.size() != 1) url += '/';
        url += articleName;
        PictureBaseUrl = std::move(url);
        PictureDirectory = docDir;
        return true;
    }
    return false;
}

std::unique_ptr<SelectHTMLObject> PicturesKW::CreatePictureList() {
    auto list = std::make_unique<SelectHTMLObject>(ItemLister(ListPictures));
    list->SetAddButton(std::nullopt);
    list->SetRemoveButton(std::nullopt);
    list->SetList("PICTURENAME", 5, kPicturesTexts.listTitle);
    list->SetSelectAttributes("onChange=\"SelectPicture(this)\"");
    list->SetFontAttributes("SIZE=\"-1\"");
    list->SetColors("#0000FF", "#FFFFFF");
    return list;
}

void PicturesKW::PrintPictureScript() {
    const std::string bad = JsEscape(GetResourceUrl() + "/badPictureURL.gif");
    OutLine("<SCRIPT LANGUAGE=\"JavaScript\">");
    // A list item's name as the list printed it (" name" and a line end):
    // the option's text and value would have their blanks collapsed.
    OutLine(
        "function ItemName(opt){ var t=opt.textContent; if (t.charAt(0)==\" \") t=t.substring(1); "
        "if (t.charAt(t.length-1)==\"\\n\") t=t.substring(0,t.length-1); return t;}");
    // The attribute, not the resolved src, tells whether the image already
    // shows the bad-URL picture (which would otherwise fail again and again).
    Outf("function BadURL(img){ if (img.getAttribute(\"src\")==\"%s\") return; img.src=\"%s\";}\n",
         bad.c_str(), bad.c_str());
    OutLine(
        "function SetPictureURL(){ var f=document.FORM; if (f.CLIPARTDIR[1].checked) "
        "document.images[0].src=f.PICTURESURL.value+\"/\"+f.PICTUREURL.value; "
        "else document.images[0].src=f.PICTUREURL.value;}");
    Outf("function ChangePicture(){ if (document.FORM.PICTUREURL.value==\"\") document.images[0].src=\"%s\"; "
         "else SetPictureURL();}\n",
         bad.c_str());
    OutLine(
        "function SelectPicture(sel){ if (sel.selectedIndex<0) return; var f=document.FORM; "
        "var base=f.CLIPARTDIR[0].checked ? f.PICTURESURL.value+\"/\" : \"\"; "
        "if (f.PICTUREURL.value==\"\" && f.PICTUREALIGN.options[0].selected) f.PICTUREALIGN.options[1].selected=true; "
        "f.PICTUREURL.value=base+ItemName(sel.options[sel.selectedIndex]); SetPictureURL();}");
    OutLine(
        "function ChooseClipartDir(chbox){ var f=document.FORM; f.CLIPARTDIR_ID.value=chbox.value; "
        "f.ARTICLEPATH.value=top.GetARTICLEPATH(); f.ARTICLENAME.value=top.GetARTICLENAME(); "
        "f.target=\"\"; f.submit();}");
    OutLine("</SCRIPT>");
}

int PicturesKW::PrintForm() {
    const bool allowed = CanDo(rights, RIGHT_PICTURE);
    PrintFormHeader("pictures", "onSubmit=ChangePicture()", allowed, true);
    if (!allowed) {
        PrintNotAuthorised(true);
        Out("</FORM>");
        return 1;
    }
    const std::string value = GetDocProperty("PictureURL:");
    const std::string align = GetDocProperty("PictureAlign:");
    const std::string label = GetDocProperty("PictureLabel:");
    if (!ClipartSource) ClipartSource.emplace(1, value.starts_with("http://") ? '0' : '1');
    const char source = SourceOf(ClipartSource);

    std::string preview = value;
    if (source == '1') {
        std::string url = rootProps ? rootProps->GetValue("GLOBAL", "URL:").value_or("") : "";
        preview = url + articlePath + "/" + articleName + "/" + value;
    }
    const bool listed = ChoosePictureSource();
    std::unique_ptr<SelectHTMLObject> list;
    if (listed) list = CreatePictureList();
    PrintPictureScript();

    Outf("<INPUT TYPE=\"HIDDEN\" NAME=\"PICTURESURL\" VALUE=\"%s\">", Html(PictureBaseUrl.value_or("")).c_str());
    Out("<BR><TABLE><TR><TD VALIGN=\"CENTER\" ALIGN=\"LEFT\">");
    Outf("<IMG SRC=\"%s\" WIDTH=\"100\" HEIGHT=\"100\"  onError=\"setTimeout('BadURL(document.images[0])',200)\"><BR>",
         Html(preview).c_str());
    Outf("<INPUT TYPE=\"TEXT\" NAME=\"pictureLabel\" VALUE=\"%s\" SIZE=\"10\">", Html(label).c_str());
    Out("</TD><TD VALIGN=\"TOP\" ALIGN=\"LEFT\">");
    Out("<SELECT NAME=\"PICTUREALIGN\">");
    const char first = align.empty() ? '\0' : align[0];
    auto mark = [](bool on) { return on ? "SELECTED" : ""; };
    Outf("<OPTION VALUE=\"\" %s> %s", mark(align.empty()), kPicturesTexts.alignNone);
    Outf("<OPTION VALUE=\"LEFT\" %s> %s", mark(first == 'L'), kPicturesTexts.alignLeft);
    Outf("<OPTION VALUE=\"CENTER\" %s> %s", mark(first == 'C'), kPicturesTexts.alignCenter);
    Outf("<OPTION VALUE=\"RIGHT\" %s> %s", mark(first == 'R'), kPicturesTexts.alignRight);
    Out("</SELECT><P>");
    Out("<INPUT TYPE=\"HIDDEN\" NAME=\"CLIPARTDIR_ID\" VALUE=\"\">");
    const char* radio =
        "<INPUT TYPE=\"RADIO\" NAME=\"CLIPARTDIR\" VALUE=\"%c\" %s onClick=\"ChooseClipartDir(this)\">&nbsp;"
        "<FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT><BR>";
    Outf(radio, '0', source == '0' ? "CHECKED" : "", "#000000", "Obecna databaze");
    Outf(radio, '1', source == '1' ? "CHECKED" : "", "#000000", "Komponenty dokumentu");
    Out("</TD><TD ROWSPAN=\"2\">");
    if (list && list->count() >= 1) {
        size_t slash = preview.rfind('/');
        if (slash != std::string::npos) list->SetSelected(preview.substr(slash + 1));
        list->Print();
    } else {
        Out("&nbsp;");
    }
    Out("</TR><TR><TD COLSPAN=\"2\" VALIGN=\"BOTTOM\" ALIGN=\"CENTER\">");
    Outf("<INPUT TYPE=\"TEXT\" NAME=\"PICTUREURL\" VALUE=\"%s\" SIZE=\"40\" onBlur=\"ChangePicture()\" "
         "onChange=\"ChangePicture()\">",
         Html(value).c_str());
    Out("</TD></TR></TABLE></CENTER>");
    list.reset();
    PictureBaseUrl.reset();
    PictureDirectory.reset();
    Out("</FORM>");
    return 1;
}

int PicturesKW::ApplyForm() {
    state = kNoRight;
    if (!CanDo(rights, RIGHT_PICTURE)) {
        if (IsLockedForOwner(rights)) state = kLocked;
        return 1;
    }
    ClipartSource = GetFormField("CLIPARTDIR_ID=");
    if (!ClipartSource->empty()) {
        // A source switch: the form again, for that source, and no status.
        PrintForm();
        state = NO_MESSAGE;
        ClipartSource.reset();
        return 1;
    }
    // Read again under the document's lock: what is changed and written is
    // the file as it is now, with the rights it gives now.
    DocumentLock lock;
    if (!LockDocument(lock, LockMode::Exclusive)) {
        ClipartSource.reset();
        return 1;
    }
    LoadDocument();
    if (!CanDo(rights, RIGHT_PICTURE)) {
        state = IsLockedForOwner(rights) ? kLocked : kNoRight;
    } else {
        const std::pair<const char*, const char*> fields[] = {
            {"PICTUREURL", "PictureURL:"}, {"PICTUREALIGN", "PictureAlign:"}, {"pictureLabel", "PictureLabel:"}};
        const std::string values[] = {GetFormField("PICTUREURL="), GetFormField("PICTUREALIGN="),
                                      GetFormField("pictureLabel=")};
        state = kStored;
        for (size_t i = 0; i < 3 && state == kStored; ++i) {
            if (!SetValueChecked(*docProps, "PROPERTIES", fields[i].second, values[i])) {
                // The store refuses the value: nothing of this request is written.
                state = kSystemError;
                SetMessageArg(fields[i].first);
            }
        }
        if (state == kStored) {
            errno = 0;
            if (!WriteDocProps()) {  // the root's under its shared-file lock
                state = kSystemError;
                SetMessageArg(std::strerror(errno ? errno : EIO));
            }
        }
    }
    ClipartSource.reset();
    return 1;
}

int main() { return RunEditorPage<PicturesKW>(); }
