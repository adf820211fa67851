// The answer of the user look-up program, as the switch reads it.
#include "framework/user_lookup.h"

#include <gtest/gtest.h>

namespace {

// Checks that FormatUserIds and ParseUserIds agree on one line of text: user id, group id, then
// any groups, separated by single blanks and ended by a newline.
TEST(UserLookup, AnswerReadsBackExactly) {
    const UserIds cases[] = {{0, 0, {}}, {33, 33, {33}}, {1000, 100, {100, 4, 27, 4294967294u}}};
    for (const UserIds& ids : cases) {
        const std::string text = FormatUserIds(ids);
        EXPECT_EQ(ParseUserIds(text), ids) << text;
    }
    EXPECT_EQ(FormatUserIds({1000, 100, {100, 27}}), "1000 100 100 27\n");
}

TEST(UserLookup, AnythingElseIsNoAnswer) {
    // Near misses of that form: 4294967296 is one more than 32 bits hold, and "33 33" lacks only
    // the newline.
    const char* cases[] = {"",           "\n",          "33\n",         "33 33",        "33 33 \n",
                           " 33 33\n",   "33  33\n",    "33 -1\n",      "33 x\n",       "33 33\n\n",
                           "33 4294967296\n", "33 33 1e3\n", "+33 33\n"};
    for (const char* text : cases) EXPECT_EQ(ParseUserIds(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
