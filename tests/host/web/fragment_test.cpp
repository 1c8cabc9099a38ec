// The page's fragment: the settings it carries reach the program's record as if typed, bad
// ones get a message, and the link of a session reads back as the same setup and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/web/fragment.h"
#include "support/program_run.h"

namespace {

// Runs the fragment's script through the program and gives the record it leaves.
struct typed_setup {
    ode_setup setup{};
    program_run run;
    explicit typed_setup(const std::string& fragment) {
        const page_setup page = parse_fragment(fragment);
        EXPECT_TRUE(page.ok) << page.error;
        const script_parse_result keys = parse_key_script(page.script);
        EXPECT_TRUE(keys.ok) << keys.error;
        run = run_program(setup, page.script);
    }
    ~typed_setup() { release_trees(setup); }
};

TEST(PageFragment, EverySettingReachesTheRecordAsTyped) {
    typed_setup t(
        "formulas=y,0-x,0&steps=1200&step-size=0.01&start=50,-2.5,1e2&"
        "half-widths=60,61,62&view=4&title=A%20circle%20%7B%C3%A9%7D&colour=off");
    EXPECT_EQ(t.run.status, 2);  // the script is used up at the menu
    EXPECT_STREQ(t.setup.f1_text, "y");
    EXPECT_STREQ(t.setup.f2_text, "0-x");
    EXPECT_STREQ(t.setup.f3_text, "0");
    EXPECT_NE(t.setup.f1_tree, nullptr);
    EXPECT_EQ(t.setup.steps, 1200);
    EXPECT_EQ(t.setup.step_h, 0.01f);
    EXPECT_EQ(t.setup.x0, 50.0f);
    EXPECT_EQ(t.setup.y0, -2.5f);
    EXPECT_EQ(t.setup.z0, 100.0f);
    EXPECT_EQ(t.setup.max_x, 60.0f);
    EXPECT_EQ(t.setup.max_y, 61.0f);
    EXPECT_EQ(t.setup.max_z, 62.0f);
    EXPECT_EQ(t.setup.view, '4');
    EXPECT_STREQ(t.setup.title, "A circle {\x82}");  // e acute is 130 in code page 437
    EXPECT_EQ(t.setup.color_on, 0);
}

TEST(PageFragment, OneOfStepsAndStepSizeKeepsTheOthersStartValue) {
    {
        typed_setup t("steps=-5");
        EXPECT_EQ(t.setup.steps, -5);
        EXPECT_EQ(t.setup.step_h, 0.005f);
    }
    {
        typed_setup t("step-size=.25");
        EXPECT_EQ(t.setup.steps, 8000);
        EXPECT_EQ(t.setup.step_h, 0.25f);
    }
}

TEST(PageFragment, KeysFollowTheSettingsAndPaceIsThePagesOwn) {
    const page_setup page = parse_fragment("keys=g%7BEnter%7D&colour=on&pace=max&&view=2");
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.script, "v2{Enter}g{Enter}");  // colour on is the start value: no key
    EXPECT_EQ(page.keys, "g{Enter}");
    EXPECT_EQ(page.pace, 0);
    EXPECT_EQ(parse_fragment("pace=250").pace, 250);
    EXPECT_EQ(parse_fragment("").pace, -1);
    EXPECT_EQ(parse_fragment("").script, "");
    // A formula with a comma, a plus and a percent sign in it.
    const page_setup plus = parse_fragment("formulas=x%2B1,a%2Cb,%25");
    ASSERT_TRUE(plus.ok) << plus.error;
    EXPECT_EQ(plus.script, "fx+1{Enter}a,b{Enter}%{Enter}");
    // Braces and backslashes of a title are typed, not read as key names.
    EXPECT_EQ(parse_fragment("title=%7BEnter%7D%5Cn").script, "t{{Enter}\\\\n{Enter}");
}

TEST(PageFragment, BadFragmentsSayWhatIsWrong) {
    const struct {
        const char* fragment;
        const char* says;
    } cases[] = {
        {"bogus=1", "no setting 'bogus'"},
        {"steps", "'steps' has no '='"},
        {"steps=1&steps=2", "'steps' is given twice"},
        {"keys=a&keys=b", "'keys' is given twice"},
        {"steps=abc", "steps needs a whole number from -32768 to 32767, not 'abc'"},
        {"steps=32768", "steps needs a whole number"},
        {"steps=-32769", "steps needs a whole number"},
        {"steps=12%", "'%' without two hex digits"},
        {"step-size=1e39", "step-size needs a number within the float range"},
        {"step-size=1x", "step-size needs a number"},
        {"step-size=%201", "step-size needs a number"},
        {"start=1,2", "start needs three numbers"},
        {"half-widths=1,2,3,4", "half-widths needs three numbers"},
        {"start=1,2,inf", "start needs numbers within the float range, not 'inf'"},
        {"formulas=x,y", "formulas needs three formulas"},
        {"formulas=x,y,z%0A", "F3 holds a control character"},
        {"formulas=x,y,%E2%82%AC", "F3 holds a character the program's keyboard cannot type"},
        {"formulas=x,y,%C3", "F3 is not UTF-8"},
        {"view=5", "view needs 1 (x-y), 2 (y-z), 3 (z-x) or 4 (oblique), not '5'"},
        {"view=", "view needs"},
        {"colour=yes", "colour needs on or off, not 'yes'"},
        {"pace=0", "pace needs a positive whole number"},
        {"pace=fast", "pace needs"},
        {"keys=%7BBogus%7D", "its keys are no key script (unknown key name '{Bogus}'"},
    };
    for (const auto& c : cases) {
        const page_setup page = parse_fragment(c.fragment);
        EXPECT_FALSE(page.ok) << c.fragment;
        EXPECT_NE(page.error.find(c.says), std::string::npos) << c.fragment << ": " << page.error;
        EXPECT_EQ(page.error.rfind("This link's setup was not used: ", 0), 0u) << page.error;
        EXPECT_TRUE(page.script.empty());
    }
    // The longest texts the record keeps, and one more.
    EXPECT_TRUE(parse_fragment("title=" + std::string(39, 'a')).ok);
    EXPECT_FALSE(parse_fragment("title=" + std::string(40, 'a')).ok);
    EXPECT_TRUE(parse_fragment("formulas=" + std::string(59, 'x') + ",y,z").ok);
    EXPECT_FALSE(parse_fragment("formulas=" + std::string(60, 'x') + ",y,z").ok);
}

TEST(PageFragment, TheLinkOfASessionReadsBackAsItsSetupAndKeys) {
    const page_setup page =
        parse_fragment("title=T%20%C3%A9&formulas=y,0-x,0&start=50,0,0&keys=g&pace=max");
    ASSERT_TRUE(page.ok) << page.error;
    const std::string recorded = "{during 120}x{Esc}{{";
    const std::string link = link_fragment(page, recorded);
    const page_setup again = parse_fragment(link);
    ASSERT_TRUE(again.ok) << link << ": " << again.error;
    EXPECT_EQ(again.keys, "g" + recorded);
    EXPECT_EQ(again.pace, 0);
    EXPECT_EQ(again.script, page.script + recorded);
    EXPECT_EQ(link_fragment(parse_fragment(""), ""), "");
    EXPECT_EQ(link_fragment(parse_fragment(""), "g"), "keys=g");
}

TEST(PageFragment, PercentEncodingKeepsOnlyWhatAnAddressCarriesPlainly) {
    EXPECT_EQ(percent_encode("a-Z_0.~(x)*!'/:;,"), "a-Z_0.~(x)*!'/:;,");
    EXPECT_EQ(percent_encode("1+2 %#&={}\\\xc3\xa9"), "1%2B2%20%25%23%26%3D%7B%7D%5C%C3%A9");
}

}  // namespace
