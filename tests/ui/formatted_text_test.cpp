// SPDX-License-Identifier: MIT
#include "ui/formatted_text.h"

#include <gtest/gtest.h>

namespace {

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct Case {
    const char* name;
    const char* text;
    const char* html;
};

class FormattedText : public ::testing::TestWithParam<Case> {};

TEST_P(FormattedText, BecomesRichText)
{
    // Compared as std::string, so that a failure prints readable text.
    EXPECT_EQ(formattedTextToHtml(QString::fromUtf8(GetParam().text)).toStdString(),
              GetParam().html);
}

// An asterisk without a partner stays as it is. Markup in the input is escaped, while the <em>
// tags that the conversion adds must not be.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormattedText,
    ::testing::Values(
        Case{"Plain", "Click on 'Upload firmware'.", "Click on 'Upload firmware'."},
        Case{"Emphasis", "*DO NOT* power-down", "<em>DO NOT</em> power-down"},
        Case{"LineBreak", "one\n*two* three", "one<br><em>two</em> three"},
        Case{"TwoEmphases", "*a* and *b*", "<em>a</em> and <em>b</em>"},
        Case{"LoneAsteriskStays", "5 * 3", "5 * 3"},
        Case{"MarkupIsText", "<b>*x & y*</b>", "&lt;b&gt;<em>x &amp; y</em>&lt;/b&gt;"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
