// The split of a record's unquoted first line: every vector form this
// processor runs gives the byte loop's fields, count, field start and stop,
// on a table of cases at the windows' edges and on random texts read from
// every offset (quotes, delimiters, '\r', '\n', empty and long fields, text
// that ends at the buffer's end with the sentinel only).
#include "app/table/UnquotedFields.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using unquoted_fields::Form;

using SplitFn = char* (*)(char*, char*, char, size_t, std::string_view*, size_t&, char*&);

char* splitBytes(char* p, char*, char d, size_t n, std::string_view* out, size_t& fields, char*& last)
{
    return splitUnquotedFieldsBytes(p, d, n, out, fields, last);
}

char* splitDispatched(char* p, char* e, char d, size_t n, std::string_view* out, size_t& fields, char*& last)
{
    return splitUnquotedFields(p, e, d, n, out, fields, last);
}

struct NamedForm {
    const char* name;
    Form form;
    SplitFn split;
};

// The forms to check here: those the processor runs, and the dispatched one.
std::vector<NamedForm> formsToCheck()
{
    std::vector<NamedForm> forms{{"dispatched", Form::Bytes, splitDispatched}};
    if (unquoted_fields::runs(Form::Avx2))
        forms.push_back({"avx2", Form::Avx2, unquoted_fields::splitAvx2});
    if (unquoted_fields::runs(Form::Avx512))
        forms.push_back({"avx512", Form::Avx512, unquoted_fields::splitAvx512});
    return forms;
}

// text in a buffer of its own of exactly its size plus the sentinel, so
// that a read past the sentinel is a fault under the address sanitizer.
struct Buffer {
    explicit Buffer(const std::string& text) : size(text.size()), bytes(new char[text.size() + 1])
    {
        text.copy(bytes.get(), text.size());
        bytes[size] = '\n';
    }
    size_t size;
    std::unique_ptr<char[]> bytes;
    char* begin() { return bytes.get(); }
    char* end() { return bytes.get() + size; }
};

struct Result {
    size_t stop = 0;   // offset of the returned byte from the start
    size_t fields = 0;
    size_t last = 0;   // offset of the field after the ended ones
    std::vector<std::string> cells;  // the stored fields

    bool operator==(const Result&) const = default;
};

Result run(SplitFn split, Buffer& buffer, size_t from, char d, size_t n)
{
    // Stored fields are compared; the slots past them hold a mark.
    std::vector<std::string_view> out(n + 1, std::string_view("unset"));
    Result r;
    char* last = nullptr;
    char* const p = buffer.begin() + from;
    char* const stop = split(p, buffer.end(), d, n, out.data(), r.fields, last);
    r.stop = size_t(stop - p);
    r.last = size_t(last - p);
    for (size_t i = 0; i <= n; ++i)
        r.cells.emplace_back(out[i]);
    return r;
}

std::string describe(const std::string& text)
{
    std::string s;
    for (const char c : text)
        s += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t")
                                                                                        : std::string(1, c);
    return s;
}

TEST(UnquotedFields, CasesAtTheWindowsEdgesMatchTheByteLoop)
{
    const std::string f63(63, 'x'), f64(64, 'x'), f31(31, 'y'), f32(32, 'y'), f200(200, 'z');
    struct Case {
        std::string text;
        char d;
        size_t n;
    };
    const std::vector<Case> cases = {
        {"", ',', 3},                               // the sentinel alone
        {"a,b,c\n", ',', 3},
        {"a,b,c", ',', 3},                          // no line end before the sentinel
        {",,,\n", ',', 3},                          // empty fields, more than n
        {"a,b\r\nc,d\n", ',', 2},                   // '\r' is text here
        {"a,\"b\",c\n", ',', 3},                    // stops at the quote
        {"\"a\"\n", ',', 1},
        {f63 + ",b\n" + f200, ',', 2},              // delimiter at 63
        {f64 + ",b\n", ',', 2},                     // delimiter at 64
        {f63 + "\n" + f64, ',', 2},                 // line end at 63
        {f64 + "\n", ',', 2},                       // line end at 64
        {f63 + "\"", ',', 2},                       // quote at 63
        {f64 + "\"" + f64, ',', 2},                 // quote at 64
        {f31 + ",\n", ',', 2},
        {f32 + ",\n", ',', 2},
        {f31 + "\"" + f32, ',', 2},
        {f200 + "," + f200 + "," + f200 + "\n", ',', 3},
        {std::string(130, ','), ',', 4},            // many delimiters, few slots
        {std::string(130, ','), ',', 0},            // none stored
        {"a\tb\tc\n", '\t', 3},
        {"a,b\tc\n", '\t', 3},
        {"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33\n", ';', 40},
    };
    for (const NamedForm& form : formsToCheck())
        for (const Case& c : cases) {
            Buffer buffer(c.text);
            for (size_t from = 0; from <= c.text.size(); ++from) {
                const Result want = run(splitBytes, buffer, from, c.d, c.n);
                EXPECT_EQ(run(form.split, buffer, from, c.d, c.n), want)
                    << form.name << " on \"" << describe(c.text) << "\" from " << from;
            }
        }
}

TEST(UnquotedFields, RandomTextsMatchTheByteLoopFromEveryOffset)
{
    std::mt19937 rng(20261224);
    const std::vector<NamedForm> forms = formsToCheck();
    const char delimiters[] = {',', '\t', ';'};
    for (int round = 0; round < 600; ++round) {
        const char d = delimiters[round % 3];
        // Alphabets from line-heavy to field-heavy, some with long runs of
        // text between the bytes that matter.
        const int kind = round % 4;
        const size_t length = rng() % (kind == 3 ? 600 : 200);
        std::string text;
        while (text.size() < length) {
            const unsigned r = rng() % 100;
            if (kind == 3 && r < 10)
                text += std::string(rng() % 150, 'w');
            else if (r < 20)
                text += d;
            else if (r < (kind == 0 ? 35u : 24u))
                text += '\n';
            else if (r < (kind == 1 ? 40u : 27u))
                text += '"';
            else if (r < 32)
                text += '\r';
            else if (r < 36)
                text += d == ',' ? '\t' : ',';  // another separator, plain text here
            else
                text += char('0' + rng() % 10);
        }
        Buffer buffer(text);
        const size_t n = rng() % 5;
        for (size_t from = 0; from <= text.size(); ++from) {
            const Result want = run(splitBytes, buffer, from, d, n);
            for (const NamedForm& form : forms)
                ASSERT_EQ(run(form.split, buffer, from, d, n), want)
                    << form.name << " on \"" << describe(text) << "\" from " << from << " with " << n << " slots";
        }
    }
}

// The dispatched form is the widest the processor runs.
TEST(UnquotedFields, DispatchTakesTheWidestFormThatRuns)
{
    EXPECT_EQ(unquoted_fields::kForm, unquoted_fields::bestForm());
    EXPECT_TRUE(unquoted_fields::runs(Form::Bytes));
    EXPECT_TRUE(unquoted_fields::runs(unquoted_fields::kForm));
    if (unquoted_fields::kForm != Form::Avx512) {
        EXPECT_FALSE(unquoted_fields::runs(Form::Avx512));
    }
}

}  // namespace
