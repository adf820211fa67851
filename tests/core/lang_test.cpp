// Each language build links its own texts.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

TEST(LanguageBuild, EachBuildHasItsTexts) {
    harness::TempDir dir;
    // The probe prints whatever texts it was linked with, so one source must give `cs novy` in the
    // first build and `en new` in the second.
    harness::Result cs = harness::Run(harness::Program("lang_probe", "cs"), {}, dir.path());
    harness::Result en = harness::Run(harness::Program("lang_probe", "en"), {}, dir.path());
    EXPECT_EQ(cs.out, "cs novy\n");
    EXPECT_EQ(cs.status, 0);
    EXPECT_EQ(en.out, "en new\n");
    EXPECT_EQ(en.status, 0);
}

}  // namespace
