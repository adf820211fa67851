// SetValueChecked: true exactly when the store kept the value.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/stored_value.h"
#include "tests/support/harness.h"

namespace {

TEST(SetValueChecked, TellsAValueTheStoreKeptFromOneItRefused) {
    harness::TempDir tmp;
    SectionFile file(tmp / "content.od");
    struct Case {
        std::string value;
        bool kept;
        std::string stored;
    };
    // The rows share one file and one key, so their order matters: both refused values expect
    // "{paired}", left by the last accepted row.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"", true, ""},
        // The store keeps a value without its surrounding blanks.
        {" label with blanks ", true, "label with blanks"},
        {"\tx", true, "x"},
        {"first line\r\nsecond", true, "first line"},
        {"{paired}", true, "{paired}"},
        {"smile :-}", false, "{paired}"},
        {"open {", false, "{paired}"},
    };
    for (const Case& c : cases) {
        // The returned flag and the value read back are checked separately, because trimming or
        // cutting a value still counts as keeping it: "\tx" gives true and "x".
        EXPECT_EQ(SetValueChecked(file, "PROPERTIES", "PictureLabel:", c.value), c.kept) << c.value;
        EXPECT_EQ(file.GetValue("PROPERTIES", "PictureLabel:").value_or("<absent>"), c.stored) << c.value;
    }
}

}  // namespace
