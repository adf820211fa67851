#pragma once
// A sorted list of names printed as an HTML SELECT inside a small captioned
// table: caption row, the list beside an optional pair of submit buttons, and
// the number of entries. Construct (the list is filled and sorted at once),
// configure, Print once, destroy.
//
// Item texts are HTML-escaped when printed, so any name a file or directory
// can have is shown, and submitted back, unchanged; captions, attributes and
// button texts are the owner's markup and are printed as given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/web_object_kw.h"

class SelectHTMLObject {
public:
    // Calls lister once, when given, and sorts what it delivers in byte order.
    explicit SelectHTMLObject(const ItemLister& lister = {});
    virtual ~SelectHTMLObject() = default;
    SelectHTMLObject(const SelectHTMLObject&) = delete;
    SelectHTMLObject& operator=(const SelectHTMLObject&) = delete;

    void SetList(std::string_view name, int size, std::string_view title);
    void SetFontAttributes(std::string_view text);
    void SetColors(std::string_view background, std::string_view text);
    // None switches the button off.
    void SetAddButton(std::optional<std::string> name);
    void SetRemoveButton(std::optional<std::string> name);
    void SetSelectAttributes(std::string_view text);
    // None marks the first item; a text marks every item equal to it.
    void SetSelected(std::optional<std::string> name);

    // The SELECT element alone; returns the number of options printed.
    int PrintSelect(std::string_view name, int size);
    // The whole table.
    virtual int Print();

    // Byte-wise order of two item texts (strcmp sign).
    static int CompareItems(const std::string& a, const std::string& b);

    int count() const { return count_; }

private:
    int count_ = 0;
    ItemList items_;
    std::string title_;
    std::string name_ = "LIST";
    int size_ = 5;
    std::string buttonsTitle_;
    std::optional<std::string> addName_ = "add";
    std::optional<std::string> removeName_ = "remove";
    std::optional<std::string> addPrefix_;
    std::string addLabel_ = "pridej";
    std::string removeLabel_ = "odstran";
    std::optional<std::string> selected_;
    std::string selectAttributes_;
    std::string fontAttributes_;
    std::string bgColor_ = "#0000FF";
    std::string textColor_ = "#000000";
};
