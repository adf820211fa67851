/*
 * Prints an HTML table holding a selection list with its add and remove buttons. The constructor
 * takes the items from a lister once and sorts them, the setters store names, colours and
 * attribute text, and Print writes everything out, calling PrintSelect for the list itself.
 * Setters therefore have to run before Print to have an effect on it.
 */
#include "workspace/select_html_object.h"

#include <algorithm>
#include <cstring>

#include "core/output.h"

SelectHTMLObject::SelectHTMLObject(const ItemLister& lister) {
    if (!lister) return;
    // The count is kept apart from the items: PrintSelect tests it for the placeholder, while
    // items_ may stay unset.
    count_ = lister(items_);
    if (items_) {
        std::sort(items_->begin(), items_->end(),
                  [](const std::string& a, const std::string& b) { return CompareItems(a, b) < 0; });
    }
}

int SelectHTMLObject::CompareItems(const std::string& a, const std::string& b) {
    // Byte order, so case counts: "Zoo" sorts before "apple".
    return std::strcmp(a.c_str(), b.c_str());
}

void SelectHTMLObject::SetList(std::string_view name, int size, std::string_view title) {
    name_ = name;
    size_ = size;
    title_ = title;
}

void SelectHTMLObject::SetFontAttributes(std::string_view text) { fontAttributes_ = text; }

void SelectHTMLObject::SetColors(std::string_view background, std::string_view text) {
    bgColor_ = background;
    textColor_ = text;
}

void SelectHTMLObject::SetAddButton(std::optional<std::string> name) { addName_ = std::move(name); }
void SelectHTMLObject::SetRemoveButton(std::optional<std::string> name) { removeName_ = std::move(name); }
void SelectHTMLObject::SetSelectAttributes(std::string_view text) { selectAttributes_ = text; }
void SelectHTMLObject::SetSelected(std::optional<std::string> name) { selected_ = std::move(name); }

int SelectHTMLObject::PrintSelect(std::string_view name, int size) {
    // With no selected name the first option is marked. With one, only items equal to it are, so a
    // name missing from the list leaves every option unmarked.
    const char* marker = selected_ ? "" : "SELECTED";
    if (!items_) return 0;
    const std::string selectName(name);
    int printed = 0;
    for (const std::string& item : *items_) {
        // The opening tag waits for the first item, so an empty list leaves no unclosed SELECT
        // behind.
        if (printed == 0) {
            Out("<SELECT NAME=\"");
            Out(selectName);
            Out("\" SIZE=\"");
            OutInt(size);
            Out("\" ");
            Out(selectAttributes_);
            Out(">\n");
        }
        if (selected_ && item == *selected_) marker = "SELECTED";
        Out("<OPTION ");
        Out(marker);
        Out("> ");
        OutHtml(item);
        Out("\n");
        // Cleared after each option, or the mark would carry over to the next one.
        marker = "";
        ++printed;
    }
    if (printed > 0) Out("</SELECT>");
    // Keeps the cell's width and submits nothing.
    if (count_ == 0)
        OutLine("<SELECT>\n<OPTION> &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n</SELECT>");
    return printed;
}

int SelectHTMLObject::Print() {
    Out("<TABLE><TR>");
    auto cell = [this](std::string_view text) {
        Out("<TD ALIGN=CENTER BGCOLOR=\"");
        Out(bgColor_);
        Out("\"><FONT COLOR=\"");
        Out(textColor_);
        Out("\" ");
        Out(fontAttributes_);
        Out(">");
        Out(text);
        Out("</FONT></TD>");
    };
    cell(title_);
    Out(" \n");
    cell(buttonsTitle_);
    Out("\n");
    Out("<TR> \n<TD ALIGN=CENTER VALIGN=CENTER>");
    int n = PrintSelect(name_, size_);
    Out("</TD>\n<TD ALIGN=CENTER VALIGN=CENTER>");
    if (addName_) {
        if (addPrefix_) Out(*addPrefix_);
        Out("<INPUT TYPE=\"SUBMIT\" NAME=\"");
        Out(*addName_);
        Out("\" VALUE=\"");
        Out(addLabel_);
        Out("\">");
    }
    // n is the number of options printed, so an empty list gets no remove button.
    if (n != 0 && removeName_) {
        Out("&nbsp;&nbsp; <INPUT TYPE=\"SUBMIT\" NAME=\"");
        Out(*removeName_);
        Out("\"\n     VALUE=\"");
        Out(removeLabel_);
        Out("\">");
    }
    Out("</TR>");
    Out("<TR> ");
    cell(std::to_string(n));
    Out(" <TD> </TD></TR>");
    Out("</TABLE>");
    return 1;
}
