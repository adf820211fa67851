// The list widget as its owners use it: filled by a callback, configured,
// printed once.

#include <gtest/gtest.h>

#include "core/output.h"
#include "workspace/select_html_object.h"

namespace {

// The names are captured by value, so the lister stays usable after the argument is gone and gives
// the same list on each call.
ItemLister Names(std::vector<std::string> names) {
    return [names](ItemList& items) {
        items = names;
        return static_cast<int>(names.size());
    };
}

// A reset list stands for one that could not be read, which the widget prints differently from a
// list that was read and is empty.
int Unreadable(ItemList& items) {
    items.reset();
    return 0;
}

// Returns what print writes to stdout. The first flush keeps earlier buffered output out of the
// capture, and the second pushes this output into it before the capture ends.
template <typename F>
std::string Printed(F&& print) {
    FlushOutput();
    testing::internal::CaptureStdout();
    print();
    FlushOutput();
    return testing::internal::GetCapturedStdout();
}

// The start of the table with title T and the default colors, up to the opening of the cell that
// holds the list.
const char* kCaption =
    "<TABLE><TR><TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#000000\" >T</FONT></TD> \n"
    "<TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#000000\" ></FONT></TD>\n"
    "<TR> \n<TD ALIGN=CENTER VALIGN=CENTER>";

// The closing row of the table, which shows the number of items in the default colors.
std::string CountRow(int n) {
    return "<TR> <TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#000000\" >" + std::to_string(n) +
           "</FONT></TD> <TD> </TD></TR></TABLE>";
}

const char* kRemove = "&nbsp;&nbsp; <INPUT TYPE=\"SUBMIT\" NAME=\"remove\"\n     VALUE=\"odstran\">";
const char* kAdd = "<INPUT TYPE=\"SUBMIT\" NAME=\"add\" VALUE=\"pridej\">";

// Byte order puts B (0x42) before a (0x61) and b (0x62). With no selection set, the mark goes to
// the first item after sorting, here B, and not to the first one supplied.
TEST(SelectHTMLObject, DefaultsSortByteOrderAndMarkTheFirst) {
    SelectHTMLObject list(Names({"b", "B", "a"}));
    list.SetList("LIST", 5, "T");
    EXPECT_EQ(list.count(), 3);
    std::string out = Printed([&] { list.Print(); });
    EXPECT_EQ(out, std::string(kCaption) +
                       "<SELECT NAME=\"LIST\" SIZE=\"5\" >\n<OPTION SELECTED> B\n<OPTION > a\n<OPTION > b\n"
                       "</SELECT></TD>\n<TD ALIGN=CENTER VALIGN=CENTER>" +
                       kAdd + kRemove + "</TR>" + CountRow(3));
}

// Duplicates are kept and counted, so x, a, x returns 3 and both x options are marked. Once a
// selection is set, the fallback to the first item no longer applies: a value not in the list
// marks nothing, and the empty string counts as such a value.
TEST(SelectHTMLObject, SelectedMarksEveryEqualItemOnly) {
    struct Case {
        std::optional<std::string> selected;
        std::string options;
    };
    const Case cases[] = {
        {"x", "<OPTION > a\n<OPTION SELECTED> x\n<OPTION SELECTED> x\n"},
        {"nothing", "<OPTION > a\n<OPTION > x\n<OPTION > x\n"},
        {"", "<OPTION > a\n<OPTION > x\n<OPTION > x\n"},
    };
    for (const Case& c : cases) {
        SelectHTMLObject list(Names({"x", "a", "x"}));
        list.SetSelected(c.selected);
        list.SetSelectAttributes("onChange=\"f()\"");
        std::string out = Printed([&] { EXPECT_EQ(list.PrintSelect("N", 2), 3); });
        EXPECT_EQ(out, "<SELECT NAME=\"N\" SIZE=\"2\" onChange=\"f()\">\n" + c.options + "</SELECT>")
            << *c.selected;
    }
}

// The placeholder's SELECT has no NAME, so a browser submits nothing for it. The remove button
// disappears although it was never turned off, while the add button stays.
TEST(SelectHTMLObject, EmptyListShowsPlaceholderAndNoRemoveButton) {
    SelectHTMLObject list(Names({}));
    list.SetList("LIST", 5, "T");
    std::string out = Printed([&] { list.Print(); });
    EXPECT_EQ(out, std::string(kCaption) +
                       "<SELECT>\n<OPTION> &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n</SELECT>\n"
                       "</TD>\n<TD ALIGN=CENTER VALIGN=CENTER>" +
                       kAdd + "</TR>" + CountRow(0));
}

// Unlike an empty list, these cases print no SELECT at all, not even the placeholder, and the
// count row still shows 0. Only the add button is turned off here; the remove button is absent
// because there are no items.
TEST(SelectHTMLObject, UnreadableListOrNoCallbackLeavesTheCellEmpty) {
    for (ItemLister lister : {ItemLister(Unreadable), ItemLister()}) {
        SelectHTMLObject list(lister);
        list.SetList("LIST", 5, "T");
        list.SetAddButton(std::nullopt);
        std::string out = Printed([&] { list.Print(); });
        EXPECT_EQ(out, std::string(kCaption) + "</TD>\n<TD ALIGN=CENTER VALIGN=CENTER></TR>" + CountRow(0));
        EXPECT_EQ(list.count(), 0);
    }
}

// The font attributes follow the color in every FONT tag, the count row included. Without buttons
// the second cell is still opened, so the table keeps its shape.
TEST(SelectHTMLObject, SettersAndButtonsOff) {
    SelectHTMLObject list(Names({"t1"}));
    list.SetList("TEMPLATENAME", 1, "Templates");
    list.SetColors("#111111", "#FFFFFF");
    list.SetFontAttributes("SIZE=-1");
    list.SetAddButton(std::nullopt);
    list.SetRemoveButton(std::nullopt);
    std::string out = Printed([&] { list.Print(); });
    EXPECT_EQ(out,
              "<TABLE><TR><TD ALIGN=CENTER BGCOLOR=\"#111111\"><FONT COLOR=\"#FFFFFF\" SIZE=-1>Templates</FONT></TD> \n"
              "<TD ALIGN=CENTER BGCOLOR=\"#111111\"><FONT COLOR=\"#FFFFFF\" SIZE=-1></FONT></TD>\n"
              "<TR> \n<TD ALIGN=CENTER VALIGN=CENTER>"
              "<SELECT NAME=\"TEMPLATENAME\" SIZE=\"1\" >\n<OPTION SELECTED> t1\n</SELECT></TD>\n"
              "<TD ALIGN=CENTER VALIGN=CENTER></TR>"
              "<TR> <TD ALIGN=CENTER BGCOLOR=\"#111111\"><FONT COLOR=\"#FFFFFF\" SIZE=-1>1</FONT></TD> "
              "<TD> </TD></TR></TABLE>");
}

// The selection is given as the plain text a&b and still matches, though the option is printed as
// a&amp;b. Callers therefore pass item texts unescaped. The item <x> comes first because < (0x3C)
// sorts before a (0x61).
TEST(SelectHTMLObject, ItemTextsAreEscapedAndComparedRaw) {
    SelectHTMLObject list(Names({"a&b", "<x>"}));
    list.SetSelected("a&b");
    std::string out = Printed([&] { list.PrintSelect("L", 1); });
    EXPECT_EQ(out, "<SELECT NAME=\"L\" SIZE=\"1\" >\n<OPTION > &lt;x&gt;\n<OPTION SELECTED> a&amp;b\n</SELECT>");
}

}  // namespace
