// The page's fragment: its settings are the command line's, with the same keys and the same
// messages; its key script follows them; the link of a session reads back as the same setup
// and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pace.h"
#include "host/script.h"
#include "host/settings.h"
#include "host/web/fragment.h"

namespace {

// The options read as the command line reads them: their keys, or the message of the first
// one refused.
struct command_line {
    std::vector<script_key> keys;
    std::string error;
};

// The options come by value because the program name is put in front of them and argv then points
// into these very strings, so the parser gets the usual argc and argv.
command_line read_options(std::vector<std::string> args) {
    args.insert(args.begin(), "euler3d");
    std::vector<char*> argv;
    // argv borrows the buffers of args, so args must not grow or be reordered from here on.
    for (std::string& a : args) argv.push_back(a.data());
    command_line_settings settings;
    command_line out;
    // The loop steps over one word per option, so the parser has to move i over the values itself:
    // of "--steps -5" the loop's own step covers only one of the two words. The first refused
    // option ends the reading with its message in error and with keys still empty.
    for (int i = 1; i < static_cast<int>(argv.size()); ++i)
        if (parse_settings_option(static_cast<int>(argv.size()), argv.data(), i, settings,
                                  out.error) != settings_parse::taken)
            return out;
    out.keys = settings_keys(settings);
    return out;
}

TEST(PageFragment, TheSettingsTypeTheKeysOfTheCommandLinesOptions) {
    const struct {
        const char* fragment;
        std::vector<std::string> options;
    } cases[] = {
        {"steps=-5", {"--steps", "-5"}},
        {"step-size=.25", {"--step-size", ".25"}},
        {"steps=300&step-size=0.01", {"--steps", "300", "--step-size", "0.01"}},
        {"start=1e2,-2.5,0", {"--start", "1e2,-2.5,0"}},
        {"half-widths=1,2,3&view=3", {"--half-widths", "1,2,3", "--view", "3"}},
        // A comma, a plus and a percent sign inside formulas.
        {"formulas=x%2B1,a%2Cb,%25", {"--formulas", "x+1", "a,b", "%"}},
        {"title=%7BEnter%7D%5C%5C%C3%A9", {"--title", "{Enter}\\\\\xc3\xa9"}},
        // Every setting at once, in another order than the menu's.
        {"title=T&colour=off&view=4&half-widths=60,61,62&start=50,-2.5,1e2&step-size=0.01&"
         "steps=1200&formulas=y,0-x,0",
         {"--title", "T", "--colour", "off", "--view", "4", "--half-widths", "60,61,62", "--start",
          "50,-2.5,1e2", "--step-size", "0.01", "--steps", "1200", "--formulas", "y", "0-x", "0"}},
        {"colour=off", {"--colour", "off"}},
        {"colour=on", {"--colour", "on"}},  // the start value: no key
        {"view=2&formulas=y,x,z", {"--view", "2", "--formulas", "y", "x", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        const page_setup page = parse_fragment(c.fragment);
        ASSERT_TRUE(page.ok) << page.error;
        const command_line options = read_options(c.options);
        ASSERT_TRUE(options.error.empty()) << options.error;
        // Both key lists are compared as script text, so a mismatch shows up as readable keys.
        // None of these fragments has keys of its own, which is why the page's count of setting
        // keys must equal the whole list from the options.
        EXPECT_EQ(format_key_script(page.keys), format_key_script(options.keys));
        EXPECT_EQ(page.setting_keys, options.keys.size());
    }
}

TEST(PageFragment, KeysFollowTheSettingsAndPaceIsThePagesOwn) {
    // The keys stand first here, the settings are out of menu order, and the empty part between
    // the two ampersands is passed over. view=2 gives v, 2 and Enter, colour=off gives c, and only
    // then come g and Enter: six keys, of which four belong to the settings.
    const page_setup page = parse_fragment("keys=g%7BEnter%7D&colour=off&pace=max&&view=2");
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(format_key_script(page.keys), "v2\ncg\n");
    EXPECT_EQ(page.setting_keys, 4u);  // v, 2, Enter, c
    EXPECT_EQ(page.pace, 0);
    EXPECT_EQ(parse_fragment("pace=250").pace, 250);
    // Without a pace setting the value is -1, which keeps it apart from the 0 that pace=max gives.
    EXPECT_EQ(parse_fragment("").pace, -1);
    EXPECT_TRUE(parse_fragment("").keys.empty());
}

TEST(PageFragment, ABadSettingGetsTheCommandLinesMessage) {
    const struct {
        // Strings, not pointers, because the entries with long texts are built at run time and
        // would otherwise be gone once the table is filled.
        std::string fragment;
        std::vector<std::string> options;
    } cases[] = {
        {"steps=abc", {"--steps", "abc"}},
        {"steps=32768", {"--steps", "32768"}},
        {"steps=-32769", {"--steps", "-32769"}},
        {"steps=1&steps=2", {"--steps", "1", "--steps", "2"}},
        {"step-size=1e39", {"--step-size", "1e39"}},
        {"step-size=1x", {"--step-size", "1x"}},
        {"start=1,2", {"--start", "1,2"}},
        {"half-widths=1,2,3,4", {"--half-widths", "1,2,3,4"}},
        {"start=1,2,inf", {"--start", "1,2,inf"}},
        {"formulas=x,y,z%0A", {"--formulas", "x", "y", "z\n"}},
        {"formulas=x,y,%E2%82%AC", {"--formulas", "x", "y", "\xe2\x82\xac"}},
        {"formulas=" + std::string(60, 'x') + ",y,z",
         {"--formulas", std::string(60, 'x'), "y", "z"}},
        {"title=" + std::string(40, 'a'), {"--title", std::string(40, 'a')}},
        {"view=5", {"--view", "5"}},
        {"view=", {"--view", ""}},
        {"colour=yes", {"--colour", "yes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        const page_setup page = parse_fragment(c.fragment);
        const command_line options = read_options(c.options);
        ASSERT_FALSE(options.error.empty());
        EXPECT_FALSE(page.ok);
        EXPECT_EQ(page.error, "This link's setup was not used: " + options.error + ".");
        // One bad setting drops the whole setup: neither keys nor settings are left over from the
        // parts before it.
        EXPECT_TRUE(page.keys.empty());
        EXPECT_TRUE(page.settings.empty());
    }
    // The longest texts the record keeps pass.
    EXPECT_TRUE(parse_fragment("title=" + std::string(39, 'a')).ok);
    // 59 characters pass where 60 were refused above, and a title passes with 39 where 40 were
    // refused, so the table and these two lines hold each limit from both sides.
    EXPECT_TRUE(parse_fragment("formulas=" + std::string(59, 'x') + ",y,z").ok);
}

TEST(PageFragment, ABadFragmentSaysWhatIsWrong) {
    const struct {
        const char* fragment;
        std::string says;
    } cases[] = {
        {"bogus=1", "there is no setting 'bogus'"},
        {"keys-file=k", "there is no setting 'keys-file'"},
        {"steps", "'steps' has no '='"},
        {"keys=a&keys=b", "give the keys only once"},
        {"steps=12%", "'%' without two hex digits"},
        {"formulas=x,y", "--formulas needs three formulas, F1,F2,F3 (a comma inside one is %2C)"},
        {"formulas=x,y,z,w", "--formulas needs three formulas"},
        {"pace=0", PACE_ERROR},
        {"pace=fast", PACE_ERROR},
        {"pace=1&pace=2", "give --pace only once"},
        {"keys=%7BBogus%7D", "bad key script: unknown key name '{Bogus}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        const page_setup page = parse_fragment(c.fragment);
        EXPECT_FALSE(page.ok);
        // The expected texts are searched for, not compared whole, because some give just a part
        // of the message; the next check then pins the page's opening words at position 0.
        EXPECT_NE(page.error.find(c.says), std::string::npos) << page.error;
        EXPECT_EQ(page.error.rfind("This link's setup was not used: ", 0), 0u) << page.error;
        EXPECT_TRUE(page.keys.empty());
    }
}

TEST(PageFragment, TheLinkOfASessionReadsBackAsItsSetupAndKeys) {
    const page_setup page =
        parse_fragment("title=T%20%C3%A9&formulas=y,0-x,0&start=50,0,0&keys=g&pace=max");
    ASSERT_TRUE(page.ok) << page.error;
    // What the program received after the settings: the fragment's g, then keys typed since.
    const std::string received = "g{during 120}x{Esc}{{\n";
    const std::string link = link_fragment(page, received);
    const page_setup again = parse_fragment(link);
    ASSERT_TRUE(again.ok) << link << ": " << again.error;
    EXPECT_EQ(again.pace, 0);
    EXPECT_EQ(again.setting_keys, page.setting_keys);
    // Only the setting keys are taken from the page. Its list goes on with the fragment's g, and
    // received starts with that same g, so copying the whole list would count it twice.
    std::vector<script_key> want(page.keys.begin(),
                                 page.keys.begin() + static_cast<long>(page.setting_keys));
    const std::vector<script_key> typed = parse_key_script(received).keys;
    want.insert(want.end(), typed.begin(), typed.end());
    EXPECT_EQ(format_key_script(again.keys), format_key_script(want));
    EXPECT_EQ(link_fragment(parse_fragment(""), ""), "");
    EXPECT_EQ(link_fragment(parse_fragment(""), "g"), "keys=g");
}

TEST(PageFragment, PercentEncodingKeepsOnlyWhatAnAddressCarriesPlainly) {
    EXPECT_EQ(percent_encode("a-Z_0.~(x)*!'/:;,"), "a-Z_0.~(x)*!'/:;,");
    // The text is encoded byte by byte, so the two UTF-8 bytes of one letter become %C3%A9.
    EXPECT_EQ(percent_encode("1+2 %#&={}\\\xc3\xa9"), "1%2B2%20%25%23%26%3D%7B%7D%5C%C3%A9");
}

}  // namespace
